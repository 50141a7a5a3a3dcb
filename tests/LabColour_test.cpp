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

#include "engine/RunJob.h"
#include "layouts/Layout.h"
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

// A TIFF of `height` copies of the line in one strip, relative to the white when given (else
// D50).
void WriteLabTiff(const fs::path& path, uint32_t width, uint32_t height, std::vector<uint8_t> line,
                  int bits, int photometric, const cmsCIExyY* white) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  float chromaticity[2] = {white ? static_cast<float>(white->x) : 0,
                           white ? static_cast<float>(white->y) : 0};
  if (white != nullptr) TIFFSetField(tiff, TIFFTAG_WHITEPOINT, chromaticity);
  for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tiff, line.data(), y, 0);
  TIFFClose(tiff);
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
    WriteLabTiff(path, width, 2, line, c.bits, c.photometric, c.white);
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

// The pixels of row y of an image file, read by this program's own readers.
std::vector<uint8_t> LineOf(const fs::path& path, uint32_t y) {
  test::FakeHost host;
  TVorel vorel;
  TInputPolicy policy;
  policy.AnyFormat = true;
  if (!CheckInputFile(vorel, path.string(), host, host, policy) ||
      !OpenInFile(vorel, path.string(), host))
    return {};
  for (uint32_t line = 0; line <= y; ++line)
    if (ReadInLine(vorel, line) != vorel.LineSize) return {};
  std::vector<uint8_t> rgb;
  for (uint32_t x = 0; x < vorel.Width; ++x)
    for (int c = 0; c < 3; ++c) rgb.push_back(vorel.InBuffer[x * vorel.BytesPerPixel + c]);
  CloseInFile(vorel);
  return rgb;
}

// The colours of an L*a*b* TIFF written as Pillow writes one (8-bit CIELab, one strip, no
// SampleFormat): saturated ones whose b* lies far below 0 (blue -112, the magenta -45) beside
// the colours across the gamut.
const TColour kPillowColours[] = {{0, 0, 255}, {255, 70, 232}, {130, 35, 138}, {255, 0, 255}};

// Tiles `input` with the layout into `output`; whether the job completed.
bool TileInto(const fs::path& input, const fs::path& output, const char* layout,
              const char* format) {
  test::FakeHost host;
  TJobSettings settings;
  settings.Input = input;
  settings.Output = output;
  settings.Layout = layout;
  settings.Format = format;
  settings.Quality = 100;
  settings.TileSize = 256;
  if (FindLayout(layout)->OwnOption("overlap")) settings.LayoutValues["overlap"] = "0";
  settings.AssetFolder = ARDENTILE_BINARY_DIR;
  TVorel vorel;
  TInputPolicy policy;
  policy.AnyFormat = true;
  return CheckInputFile(vorel, input.string(), host, host, policy) &&
         RunJob(settings, vorel, host, {}).Outcome == TJobOutcome::Completed;
}

// A layout built from JPEG tiles and those built from pixels show an L*a*b* TIFF's colours
// alike: the one accurate conversion serves every layout.
TEST(LabColour, EveryLayoutShowsTheSameColours) {
  constexpr uint32_t kBlock = 16, kHeight = 16;
  std::vector<TColour> colours(std::begin(kPillowColours), std::end(kPillowColours));
  colours.insert(colours.end(), std::begin(kColours), std::end(kColours));
  const auto width = static_cast<uint32_t>(colours.size()) * kBlock;
  test::TempDir dir;
  const fs::path input = dir.path() / "lab.tif";
  const std::vector<uint8_t> lab = Encode(LabOf(colours, nullptr), 8, false);
  std::vector<uint8_t> line;
  for (uint32_t x = 0; x < width; ++x)
    line.insert(line.end(), lab.begin() + x / kBlock * 3, lab.begin() + x / kBlock * 3 + 3);
  WriteLabTiff(input, width, kHeight, line, 8, PHOTOMETRIC_CIELAB, nullptr);
  // 192 pixels wide: level 8 of a Deep Zoom pyramid is the full resolution.
  const struct {
    const char* layout;
    const char* format;
    const char* tile;  // the full-resolution tile that holds the whole image
    int tolerance;     // 8-bit a* and b* round to 4 of 255; JPEG at quality 100 adds 2
  } cases[] = {
      {"none", "jpeg", "img/lab_00000_00000_00000.jpg", 6},
      {"zoomify", "jpeg", "img/TileGroup0/0-0-0.jpg", 6},
      {"dzi", "png", "lab_files/8/0_0.png", 4},
      {"iiif", "png", "full/max/0/default.png", 4},
      {"xyz", "png", "0/0/0.png", 4},
  };
  std::vector<uint8_t> firstFromPixels;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_TRUE(TileInto(input, dir.path() / c.layout, c.layout, c.format));
    const std::vector<uint8_t> row = LineOf(dir.path() / c.layout / c.tile, kHeight / 2);
    ASSERT_GE(row.size(), std::size_t{width} * 3);
    std::vector<uint8_t> centres;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const uint8_t* got = &row[(i * kBlock + kBlock / 2) * 3];
      const TColour& want = colours[i];
      EXPECT_LE(std::abs(got[0] - want.r), c.tolerance) << "colour " << i;
      EXPECT_LE(std::abs(got[1] - want.g), c.tolerance) << "colour " << i;
      EXPECT_LE(std::abs(got[2] - want.b), c.tolerance) << "colour " << i;
      centres.insert(centres.end(), got, got + 3);
    }
    // The layouts built from pixels write the same lossless pixels.
    if (std::string(c.format) != "png") continue;
    if (firstFromPixels.empty()) firstFromPixels = centres;
    EXPECT_EQ(centres, firstFromPixels);
  }
  // The layouts built from JPEG tiles are given exactly those pixels: their tiles of the
  // L*a*b* file are, byte for byte, their tiles of an RGB TIFF of the pixels dzi wrote.
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < kHeight; ++y) {
    rows.push_back(LineOf(dir.path() / "dzi/lab_files/8/0_0.png", y));
    ASSERT_EQ(rows.back().size(), std::size_t{width} * 3);
  }
  const fs::path rgb = dir.path() / "rgb" / "lab.tif";
  fs::create_directories(rgb.parent_path());
  test::WriteTestTiff(rgb, width, kHeight, 3, false, [&](uint32_t x, uint32_t y) {
    const uint8_t* p = rows[y].data() + std::size_t{x} * 3;
    return test::Rgb{p[0], p[1], p[2]};
  });
  for (const auto& c : cases) {
    if (std::string(c.format) != "jpeg") continue;
    SCOPED_TRACE(c.layout);
    const fs::path fromRgb = dir.path() / "rgb" / c.layout;
    ASSERT_TRUE(TileInto(rgb, fromRgb, c.layout, c.format));
    const std::string fromLab = test::ReadBytes(dir.path() / c.layout / c.tile);
    ASSERT_FALSE(fromLab.empty());
    EXPECT_TRUE(test::ReadBytes(fromRgb / c.tile) == fromLab)
        << "the tile of the L*a*b* file differs from that of its pixels in RGB";
  }
}

}  // namespace
}  // namespace ardentile
