// L*a*b* TIFFs, in both of TIFF's encodings and both depths, relative to D50 or to the white
// the file names, come out as the sRGB colours they were made from: the file's values are
// LittleCMS's own conversion of those colours.
#include "source/LabColour.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

struct TColour {
  uint8_t r, g, b;
};

// The red a trial of the former reader turned into (255, 0, 112), and colours across the gamut.
const TColour kColours[] = {{255, 0, 123},   {0, 128, 255}, {30, 200, 60},  {128, 128, 128},
                            {255, 255, 255}, {0, 0, 0},     {250, 220, 20}, {90, 40, 20}};

// The colours as L*a*b* relative to D50 or, given its chromaticity, to another white (by
// Bradford's adaptation from D50), by LittleCMS.
std::vector<cmsCIELab> LabOf(const std::vector<TColour>& colours, const cmsCIExyY* white) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(srgb, TYPE_RGB_8, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<cmsCIEXYZ> values(colours.size());
  cmsDoTransform(transform, colours.data(), values.data(),
                 static_cast<cmsUInt32Number>(colours.size()));
  cmsDeleteTransform(transform);
  cmsCloseProfile(xyz);
  cmsCloseProfile(srgb);
  cmsCIEXYZ reference = *cmsD50_XYZ();
  if (white != nullptr) cmsxyY2XYZ(&reference, white);
  std::vector<cmsCIELab> lab(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    cmsCIEXYZ adapted;
    cmsAdaptToIlluminant(&adapted, cmsD50_XYZ(), &reference, &values[i]);
    cmsXYZ2Lab(&reference, &lab[i], &adapted);
  }
  return lab;
}

// One line of the colours as the TIFF stores them: L* over the sample's range, a* and b*
// signed (CIELab) or offset by half the range (ICCLab), in steps of 1 or 1/256.
std::vector<uint8_t> Encode(const std::vector<cmsCIELab>& values, int bits, bool icc) {
  std::vector<uint8_t> line;
  for (const cmsCIELab& lab : values) {
    const double top = bits == 8 ? 255 : 65535;
    const double step = bits == 8 ? 1 : 256;
    const long offset = icc ? (bits == 8 ? 128 : 32768) : 0;
    const long l = std::lround(lab.L * top / 100);
    const long a = std::lround(lab.a * step) + offset;
    const long b = std::lround(lab.b * step) + offset;
    for (const long v : {l, a, b}) {
      if (bits == 8) {
        line.push_back(static_cast<uint8_t>(v));
      } else {
        const auto sample = static_cast<uint16_t>(v);
        line.resize(line.size() + 2);
        std::memcpy(line.data() + line.size() - 2, &sample, 2);
      }
    }
  }
  return line;
}

TEST(LabColour, EachEncodingAndDepthGivesTheColoursBack) {
  InstallTiffHandlers();
  const std::vector<TColour> colours(std::begin(kColours), std::end(kColours));
  const auto width = static_cast<uint32_t>(colours.size());
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const struct {
    const char* name;
    int photometric;
    int bits;
    int tolerance;  // 8 bits round a* and b* to whole units: 4 of 255 near the gamut's edge
    const cmsCIExyY* white = nullptr;  // the file's WhitePoint tag; none for D50
  } cases[] = {
      {"cielab8", PHOTOMETRIC_CIELAB, 8, 4},
      {"cielab16", PHOTOMETRIC_CIELAB, 16, 1},
      {"icclab8", PHOTOMETRIC_ICCLAB, 8, 4},
      {"icclab16", PHOTOMETRIC_ICCLAB, 16, 1},
      {"cielab16 from a D65 white", PHOTOMETRIC_CIELAB, 16, 1, &d65},
      {"icclab16 from a D65 white", PHOTOMETRIC_ICCLAB, 16, 1, &d65},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const fs::path path = dir.path() / "lab.tif";
    std::vector<uint8_t> line =
        Encode(LabOf(colours, c.white), c.bits, c.photometric == PHOTOMETRIC_ICCLAB);
    {
      TIFF* tiff = TIFFOpen(path.c_str(), "w");
      TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
      TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
      TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
      TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
      TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      float white[2] = {c.white ? static_cast<float>(c.white->x) : 0,
                        c.white ? static_cast<float>(c.white->y) : 0};
      if (c.white != nullptr) TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white);
      for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tiff, line.data(), y, 0);
      TIFFClose(tiff);
    }
    test::FakeHost host;
    TVorel vorel;
    TInputPolicy policy;
    policy.AnyFormat = true;
    ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, policy))
        << c.name << ::testing::PrintToString(host.messages);
    ASSERT_TRUE(OpenInFile(vorel, path.string(), host))
        << c.name << ::testing::PrintToString(host.messages);
    for (uint32_t y = 0; y < 2; ++y) {
      ASSERT_EQ(ReadInLine(vorel, y), width * 3) << c.name;
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* got = vorel.InBuffer.get() + x * 3;
        const TColour& want = colours[x];
        EXPECT_LE(std::abs(got[0] - want.r), c.tolerance) << c.name << " colour " << x;
        EXPECT_LE(std::abs(got[1] - want.g), c.tolerance) << c.name << " colour " << x;
        EXPECT_LE(std::abs(got[2] - want.b), c.tolerance) << c.name << " colour " << x;
      }
    }
    CloseInFile(vorel);
  }
}

}  // namespace
}  // namespace ardentile
