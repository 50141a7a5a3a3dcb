// Every kind of input the command line reads, made at test time by ImageMagick (or by our own
// writers), tiled at quality 95 and compared with the same file converted to 8-bit sRGB by
// ImageMagick, whose colour management is LittleCMS driven by its own code: the
// full-resolution tiles must come within 40 dB of it.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RunJob.h"
#include "raster/JpegCodec.h"
#include "raster/RasterImage.h"
#include "source/InputCheck.h"
#include "source/InputReader.h"
#include "tests/AperioSlide.h"
#include "tests/CodecFixtures.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// The sides differ, so a picture turned by its orientation shows in its size. With tiles of 256
// the width needs two columns and the height one row.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

const char* const kSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kPressCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// ImageMagick's own program, not a stand-in of the same name.
std::string ImageMagick() {
  // The first name found on the path wins. An empty result makes SetUp skip the test instead of
  // failing it.
  for (const char* name : {"convert-im6.q16", "convert-im6", "magick"})
    if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0)
      return name;
  return {};
}

// Returns nothing because ASSERT_EQ can only be used in a void function. A failure ends this
// function and is recorded, while the caller carries on.
void Shell(const std::string& command) {
  ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// A Display P3 profile: the P3 primaries, D65 white and the sRGB curve, written by LittleCMS.
void WriteDisplayP3Profile(const fs::path& path) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // LittleCMS's curve type 4 takes the exponent g, then a, b, c and d: the result is (a * x + b) ^
  // g from d upwards and c * x below it. At x = 1 the sum a + b is 1.055 / 1.055, so white stays
  // at 1.
  const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  // The three channels share one curve object, so it is freed once, at the end. Freeing each array
  // element would release it three times.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Display P3");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  // cmsWriteTag keeps a copy of the description, so this one can go before the profile is saved.
  cmsMLUfree(description);
  ASSERT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
}

// The JPEG with an EXIF APP1 segment holding only the orientation, right after its SOI.
void AddOrientation(const fs::path& path, uint16_t orientation) {
  std::vector<uint8_t> jpeg = ReadAll(path);
  // A little-endian TIFF block of 26 bytes: 8 of header, 2 for the entry count, 12 for the one
  // entry and 4 zeros that say no further directory follows. The SHORT value sits at the start of
  // its 4-byte field, so orientation 6 is stored as 6, 0, 0, 0.
  const uint8_t tiff[] = {'I',
                          'I',
                          42,
                          0,
                          8,
                          0,
                          0,
                          0,  // header, first IFD at 8
                          1,
                          0,  // one entry
                          0x12,
                          0x01,
                          3,
                          0,
                          1,
                          0,
                          0,
                          0,  // Orientation, SHORT, 1 value
                          static_cast<uint8_t>(orientation),
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0};
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
  // A JPEG segment's length counts its own two bytes but not the marker before them. Here 10 + 26
  // bytes make 36, so the length is 34. It is stored high byte first, unlike the numbers in the
  // TIFF block.
  const std::size_t length = app1.size() - 2;
  app1[2] = static_cast<uint8_t>(length >> 8);
  app1[3] = static_cast<uint8_t>(length & 0xFF);
  // The first two bytes are the SOI marker, which has to stay at the very start of the file.
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
}

// One kind of input: how to make the file, and how to get the picture its tiles should show. An
// empty refer means that the input is converted as it stands; kLcms is a mark that MakeReference
// looks for, not a set of options.
struct TKind {
  const char* name;
  const char* file;         // the input's name
  const char* make;         // ImageMagick options from the source (SRC: opaque, SRCA: with alpha)
  const char* refer;        // ImageMagick options turning the input into the reference
  int orientation = 0;      // an EXIF orientation added to a JPEG
  bool kro = false;         // the samples go after a 16-bit Kolor Raw header
  bool fromSource = false;  // the reference is made from the source (a file without header)
};

// GoogleTest finds this function by its name and argument type. Without it, a failing case would
// be printed as the raw bytes of the struct.
void PrintTo(const TKind& kind, std::ostream* out) {
  *out << kind.name;
}

// SRGB is one of the placeholders that Expand replaces by a path. With a profile embedded in the
// input, ImageMagick's -profile converts the samples from that profile to this one.
const char* const kToSrgb = "-intent perceptual -profile SRGB";
// The reference made by LittleCMS's own programs (tificc, jpgicc): ImageMagick's conversion
// of a CMYK file through a profile's perceptual tables strays from LittleCMS's by 34 dB.
const char* const kLcms = "LCMS";
// The test's policy sets no background, so inputs with alpha are expected to be laid over white,
// and the reference has to do the same.
const char* const kOverWhite = "-background white -alpha remove -alpha off";

// Prepares the files of one TKind. SetUp skips when a program or a profile is absent, MakeSources
// draws the pictures, the test makes its input from them, and MakeReference converts that input.
// The order matters, since the expanded options refer to files that MakeSources writes.
class InputKindTest : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override {
    InstallTiffHandlers();
    magick_ = ImageMagick();
    if (magick_.empty()) GTEST_SKIP() << "ImageMagick is not installed (Debian: imagemagick)";
    // A skip in SetUp keeps the test body from running, so the body can take magick_ and the
    // profiles for granted.
    for (const char* profile : {kSrgb, kAdobeRgb, kPressCmyk})
      if (!fs::exists(profile)) GTEST_SKIP() << profile << " is not installed";
  }

  // The options with the placeholders for the files of this test filled in.
  std::string Expand(std::string options) const {
    // The word boundaries keep SRC from matching inside SRCA, and GRAD inside GRADA. The names are
    // replaced one after another over the whole text, so a path filled in early must not contain a
    // later name as a word of its own.
    const std::map<std::string, std::string> names{{"SRCA", (dir_.path() / "srca.png").string()},
                                                   {"SRC", (dir_.path() / "src.png").string()},
                                                   {"GRADA", (dir_.path() / "grada.png").string()},
                                                   {"GRAD", (dir_.path() / "grad.png").string()},
                                                   {"SRGB", kSrgb},
                                                   {"ADOBE", kAdobeRgb},
                                                   {"PRESS", kPressCmyk},
                                                   {"STDCMYK", ARDENTILE_CMYK_PROFILE},
                                                   {"P3", (dir_.path() / "p3.icc").string()}};
    for (const auto& [key, value] : names)
      options = std::regex_replace(options, std::regex("\\b" + key + "\\b"), value);
    return options;
  }

  // A smooth picture with a disc, and the same with alpha falling from left to right; a
  // gradient with the disc, whose few colours a palette holds without banding.
  void MakeSources() {
    const std::string size = " -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string disc = " -fill '#2a8' -draw 'circle 200,120 240,150' -blur 0x1 ";
    // The gradient runs from top to bottom, so it is made 240 wide and 320 high and then rotated
    // by 90 degrees. That turns it into a sideways fade of 320 by 240, the size of the picture
    // whose alpha it becomes.
    const std::string fade = " \\( -size " + std::to_string(kHeight) + "x" +
                             std::to_string(kWidth) +
                             " gradient:white-black -rotate 90 \\) -alpha off -compose CopyOpacity "
                             "-composite ";
    const auto path = [&](const char* name) { return (dir_.path() / name).string(); };
    // The plasma is random, and the fixed seed makes it the same picture from run to run, so the
    // measured decibels can be compared. The blur removes the fine detail that JPEG would lose.
    Shell(magick_ + size + " -seed 7 plasma:orange-navy -blur 0x4" + disc + path("src.png"));
    Shell(magick_ + " " + path("src.png") + fade + path("srca.png"));
    Shell(magick_ + size + " gradient:orange-navy" + disc + path("grad.png"));
    Shell(magick_ + " " + path("grad.png") + fade + path("grada.png"));
    WriteDisplayP3Profile(dir_.path() / "p3.icc");
  }

  // The reference: the input converted by ImageMagick, or by LittleCMS's tificc or jpgicc.
  void MakeReference(const TKind& kind, const fs::path& input, const fs::path& reference) {
    // A file without a header ImageMagick knows cannot be read back by it. For those kinds the
    // reference comes from src.png, the picture the input was made from.
    const std::string source =
        kind.fromSource ? (dir_.path() / "src.png").string() : input.string();
    if (std::string(kind.refer) != kLcms) {
      // The rgb: prefix writes bare samples, three bytes a pixel with no header, so the test can
      // check the reference's size and compare it byte by byte.
      Shell(magick_ + " " + source + " " + Expand(kind.refer) +
            " -depth 8 rgb:" + reference.string());
      return;
    }
    const bool jpeg = input.extension() == ".jpg";
    const std::string tool = jpeg ? "jpgicc" : "tificc";
    // GTEST_SKIP leaves only this function, so the test has to ask IsSkipped after the call.
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed (Debian: liblcms2-utils)";
    const fs::path converted = dir_.path() / (jpeg ? "lcms.jpg" : "lcms.tif");
    // Intent 0 is the perceptual one, as in the ImageMagick conversions. A CMYK JPEG comes out as
    // a JPEG again, and quality 100 keeps that second compression from adding much error to the
    // reference.
    Shell(tool + " -t0" + (jpeg ? " -q100" : "") + " -o " + kSrgb + " " + source + " " +
          converted.string() + " >/dev/null");
    Shell(magick_ + " " + converted.string() + " -depth 8 rgb:" + reference.string());
  }

  test::TempDir dir_;
  std::string magick_;
};

TEST_P(InputKindTest, FullResolutionTilesMatchTheSourceInSrgb) {
  const TKind& kind = GetParam();
  MakeSources();
  const fs::path input = dir_.path() / kind.file;
  const std::string make = Expand(kind.make);
  if (kind.kro) {
    // The header must be in the file before the samples, which the shell appends with >>. They are
    // big-endian 16-bit RGBA, matching the depth of 16 and the 4 channels given to KroHeader.
    test::WriteBytes(input, test::KroHeader(kWidth, kHeight, 16, 4));
    Shell(magick_ + " " + make + " -depth 16 -endian MSB rgba:- >> " + input.string());
  } else {
    // A format prefix such as png24: goes right before the file name.
    Shell(magick_ + " " + make + (make.back() == ':' ? "" : " ") + input.string());
  }
  // Added after ImageMagick has written the file. ImageMagick does not turn pictures by this tag
  // unless told to, so the kinds with an orientation name the matching turn in refer, such as
  // -rotate 90 for 6.
  if (kind.orientation != 0) AddOrientation(input, static_cast<uint16_t>(kind.orientation));
  const fs::path reference = dir_.path() / "reference.rgb";
  MakeReference(kind, input, reference);
  if (IsSkipped()) return;
  // The reference's size tells the picture's, which a turned JPEG swaps.
  const std::vector<uint8_t> expected = ReadAll(reference);
  // Orientations 5 to 8 swap the sides, so the 320 by 240 picture becomes 240 by 320. Orientations
  // 2 to 4 only mirror it or turn it upside down and leave the size alone.
  const bool turned = kind.orientation >= 5;
  const int width = turned ? kHeight : kWidth;
  const int height = turned ? kWidth : kHeight;
  // Either way round the picture takes 320 * 240 * 3 = 230400 bytes. A reference that was not
  // written, or was written in another size, stops the test here, before the loops index into it.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(width) * height * 3);

  test::FakeHost host;
  // Headerless raw says nothing of its own size, so that kind takes the width and height from this
  // answer.
  host.rawAnswer = TRawAnswer{kWidth, kHeight, false};
  fs::create_directories(dir_.path() / "out");
  TVorel vorel;
  TInputPolicy policy;
  // Without this, CheckInputFile keeps to the narrower acceptance of the window, which refuses
  // most of these kinds.
  policy.AnyFormat = true;
  ASSERT_TRUE(CheckInputFile(vorel, input.string(), host, host, policy))
      << ::testing::PrintToString(host.messages);
  // For a turned JPEG this is 240, so the record already has the width after turning, not the one
  // stored in the file.
  ASSERT_EQ(vorel.Width, static_cast<uint32_t>(width));
  TJobSettings settings = test::TileJob(input, dir_.folder() + "out/", TViewerLayout::None);
  settings.Quality = 95;
  ASSERT_EQ(RunJob(settings, vorel, host, {}).Outcome, TJobOutcome::Completed)
      << ::testing::PrintToString(host.messages);

  // The tiles put together again, compared with the reference.
  std::vector<uint8_t> tiled(expected.size());
  int tiles = 0;
  // The first number is the level, and 00000 is full resolution. Tiles of smaller levels do not
  // match and are passed over. The two groups are the tile's column and row.
  const std::regex name(".*_00000_(\\d+)_(\\d+)\\.jpg");
  for (const auto& entry : fs::directory_iterator(dir_.path() / "out" / "img")) {
    std::smatch match;
    const std::string file = entry.path().filename().string();
    if (!std::regex_match(file, match, name)) continue;
    int tileWidth = 0, tileHeight = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::DecodeJpeg(entry.path(), tileWidth, tileHeight, rgb)) << file;
    const int left = std::stoi(match[1]) * 256, top = std::stoi(match[2]) * 256;
    for (int y = 0; y < tileHeight; ++y)
      std::copy_n(rgb.begin() + y * tileWidth * 3, tileWidth * 3,
                  tiled.begin() + ((top + y) * width + left) * 3);
    ++tiles;
  }
  // Rounded up: (320 + 255) / 256 is 2 and (240 + 255) / 256 is 1, so two tiles, and also two for
  // a turned picture. A missing tile would otherwise show only as black in the comparison.
  EXPECT_EQ(tiles, ((width + 255) / 256) * ((height + 255) / 256));
  double squares = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double difference = static_cast<double>(tiled[i]) - expected[i];
    squares += difference * difference;
  }
  const double mse = squares / static_cast<double>(expected.size());
  // The peak is 255, so 40 dB corresponds to a mean square error of 65025 / 10000, about 6.5, or
  // some 2.5 levels a sample. Identical pictures would divide by zero and are given 99 instead.
  const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  EXPECT_GE(psnr, 40.0) << kind.name;
  std::printf("%-24s %6.2f dB\n", kind.name, psnr);
}

// ImageMagick's png24/png48/PNG8 prefixes pin the PNG colour type it writes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InputKindTest,
    ::testing::Values(
        TKind{"png_rgb8", "in.png", "SRC png24:", ""},
        TKind{"png_rgb16", "in.png", "SRC -depth 16 png48:", ""},
        TKind{"png_rgba8", "in.png", "SRCA png32:", kOverWhite},
        TKind{"png_grey8", "in.png", "SRC -colorspace gray -type grayscale", ""},
        TKind{"png_grey16_alpha", "in.png", "SRCA -colorspace gray -type grayscalealpha -depth 16",
              kOverWhite},
        TKind{"png_palette", "in.png", "GRAD +dither -colors 256 png8:", ""},
        TKind{"png_palette_transparent", "in.png",
              "GRADA -channel A -threshold 50% +channel "
              "+dither -colors 256 png8:",
              kOverWhite},
        TKind{"png_interlaced", "in.png", "SRC -interlace PNG png24:", ""},
        TKind{"png_display_p3", "in.png", "SRC -profile SRGB -profile P3 png24:", kToSrgb},
        TKind{"png_adobe_rgb16", "in.png",
              "SRC -profile SRGB -profile ADOBE -depth 16 png48:", kToSrgb},
        TKind{"jpeg_baseline", "in.jpg", "SRC -quality 95", ""},
        TKind{"jpeg_progressive", "in.jpg", "SRC -interlace JPEG -quality 95", ""},
        TKind{"jpeg_grey", "in.jpg", "SRC -colorspace gray -quality 95", ""},
        TKind{"jpeg_cmyk_adobe", "in.jpg", "SRC -colorspace cmyk -quality 95",
              "-intent perceptual -profile STDCMYK -profile SRGB"},
        TKind{"jpeg_cmyk_profile", "in.jpg", "SRC -profile SRGB -profile PRESS -quality 95", kLcms},
        TKind{"jpeg_display_p3", "in.jpg", "SRC -profile SRGB -profile P3 -quality 95", kToSrgb},
        TKind{"jpeg_mirrored", "in.jpg", "SRC -quality 95", "-flop", 2},
        TKind{"jpeg_upside_down", "in.jpg", "SRC -quality 95", "-rotate 180", 3},
        TKind{"jpeg_turned_right", "in.jpg", "SRC -quality 95", "-rotate 90", 6},
        TKind{"jpeg_transverse", "in.jpg", "SRC -quality 95", "-transverse", 7},
        TKind{"jpeg_turned_left", "in.jpg", "SRC -quality 95", "-rotate 270", 8},
        TKind{"tiff_rgb16", "in.tif", "SRC -depth 16", ""},
        TKind{"tiff_rgba8", "in.tif", "SRCA", kOverWhite},
        TKind{"tiff_grey8", "in.tif", "SRC -colorspace gray -type grayscale", ""},
        TKind{"tiff_grey16_alpha", "in.tif", "SRCA -colorspace gray -type grayscalealpha -depth 16",
              kOverWhite},
        TKind{"tiff_min_is_white", "in.tif",
              "SRC -colorspace gray -type grayscale -define tiff:photometric=min-is-white", ""},
        TKind{"tiff_palette", "in.tif", "GRAD +dither -colors 256 -type palette", ""},
        TKind{"tiff_cmyk", "in.tif", "SRC -colorspace cmyk",
              "-intent perceptual -profile STDCMYK -profile SRGB"},
        TKind{"tiff_cmyk_profile", "in.tif", "SRC -profile SRGB -profile PRESS", kLcms},
        TKind{"tiff_cmyk16_profile", "in.tif", "SRC -profile SRGB -profile PRESS -depth 16", kLcms},
        TKind{"tiff_adobe_rgb16", "in.tif", "SRC -profile SRGB -profile ADOBE -depth 16", kToSrgb},
        TKind{"tiff_display_p3", "in.tif", "SRC -profile SRGB -profile P3", kToSrgb},
        TKind{"kro16", "in.kro", "SRC", "", 0, true, true},
        TKind{"raw16", "in.raw", "SRC -depth 16 -endian MSB rgb:", "", 0, false, true}),
    [](const ::testing::TestParamInfo<TKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ardentile

namespace ardentile {
namespace {

// The policy these tests use for the command line's side. Calls that pass no policy get the
// window's acceptance.
TInputPolicy CommandLine() {
  TInputPolicy policy;
  policy.AnyFormat = true;
  return policy;
}

// Eight bytes and the literal's closing zero. Callers give the length 8 so that the zero stays out
// of the file.
const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

TEST(ReadAnyHeader, ChoosesByContentAndSaysWhichFormatsItReads) {
  InstallTiffHandlers();
  test::TempDir dir;
  std::string rgbTiff, greyTiff;
  {
    const fs::path path = dir.path() / "made.tif";
    test::WriteTestTiff(path, 8, 4);
    // The bytes are kept so that they can be written again under names that do not fit them, such
    // as tiff-named.png.
    rgbTiff = test::ReadBytes(path);
  }
  // Content decides before the extension: TIFF bytes named .png are read as TIFF. The .raw name is
  // different, as pixels.raw begins with TIFF bytes and still counts as raw. Content that holds a
  // zero byte is given with its length, since a plain literal would end there and leave only the
  // first 3 bytes of damaged.tif.
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
    TInFileKind kind;
    const char* message;  // the start of the one message shown, or nullptr for none
  } cases[] = {
      {"tiff-named.png", rgbTiff, true, fkTiff, nullptr},
      {"photo.dat", "plain text, no image", false, fkNone,
       "Not an image this program reads: it reads TIFF, PNG, JPEG, JPEG 2000, WebP, HEIF/AVIF, "
       "whole-slide (OpenSlide), Kolor Raw (.kro) and headerless raw (.raw) files"},
      {"damaged.png", std::string(kPngSignature, 8) + "garbage", false, fkDecoded,
       "Cannot read this PNG: "},
      // Content no reader recognises gets the reason of the reader its extension names.
      {"no-signature.png", "garbage", false, fkDecoded, "Cannot read this PNG: "},
      {"notimage.tif", "plain text, no image", false, fkTiff, "Cannot read this TIFF: "},
      {"short.KRO", "nineteen bytes, cut", false, fkKro, "KRO Header error"},
      {"notimage.jpeg", "plain text, no image", false, fkDecoded, "Cannot read this JPEG: "},
      {"damaged.tif", std::string("II*\0garbage", 11), false, fkTiff, "Cannot read this TIFF: "},
      {"damaged.jpg", "\xFF\xD8\xFF\xE0garbage", false, fkDecoded, "Cannot read this JPEG: "},
      {"damaged.jp2", std::string("\0\0\0\x0CjP  \r\n\x87\ngarbage", 19), false, fkDecoded,
       "Cannot read this JPEG 2000: "},
      {"damaged.webp", std::string("RIFF\x20\0\0\0WEBPVP8 garbage", 23), false, fkDecoded,
       "Cannot read this WebP: "},
      {"pixels.raw", rgbTiff.substr(0, 300), true, fkRaw, nullptr},
      {"bad.kro", "KRO\x02" + std::string(16, '\0'), false, fkKro, "KRO Header error"},
  };
  for (const auto& c : cases) {
    test::FakeHost host;
    // Answers the size question for pixels.raw: 10 by 10 pixels of 3 bytes need 300 bytes, the
    // length its content is cut to.
    host.rawAnswer = TRawAnswer{10, 10, true};
    TVorel vorel;
    const fs::path path = dir.path() / c.name;
    test::WriteBytes(path, c.bytes);
    EXPECT_EQ(CheckInputFile(vorel, path.string(), host, host, CommandLine()), c.valid) << c.name;
    // Checked for refused files too. The kind then names the reader whose reason was shown, and
    // fkNone stands where neither content nor extension pointed to one.
    EXPECT_EQ(vorel.Kind, c.kind) << c.name;
    if (c.message == nullptr) {
      EXPECT_TRUE(host.messages.empty()) << c.name << ::testing::PrintToString(host.messages);
    } else {
      // Has to stop the test when it fails, because the next line reads the first message.
      ASSERT_EQ(host.messages.size(), 1u) << c.name;
      // rfind from position 0 matches only at the start. The rest of the message gives the reason
      // for the particular file and is left open.
      EXPECT_EQ(host.messages[0].rfind(c.message, 0), 0u) << c.name << ": " << host.messages[0];
    }
  }
}

// Looks a reader up by the name it reports, so the order of InputReaders does not matter. An
// unknown name throws, which GoogleTest reports as a failure of the test.
const TInputReader& ReaderNamed(std::string_view name) {
  for (const TInputReader* reader : InputReaders())
    if (reader->Name() == name) return *reader;
  throw std::invalid_argument(std::string(name));
}

// A reader hands back what it learned from a header, without a record to fill; a file it
// refuses gives nothing back and the user is told why.
TEST(InputReaders, EachHandsBackTheHeaderAsAValueAndNothingForATruncatedFile) {
  InstallTiffHandlers();
  test::TempDir dir;
  test::WriteTestTiff(dir.path() / "made.tif", 7, 5);
  test::WriteTestKro(dir.path() / "made.kro", 4, 3, 3);
  const std::vector<uint8_t> rgb(9 * 3 * 3, 100);
  const std::vector<uint8_t> jpeg = EncodeJpeg(rgb.data(), 9, 3, TJpegPixelOrder::RGB, {});
  const auto grey = [](uint32_t x, uint32_t y, uint32_t) { return static_cast<int32_t>(x + y); };
  test::TJp2Fixture jp2;
  jp2.Width = 5;
  jp2.Height = 7;
  ASSERT_TRUE(test::WriteJp2(dir.path() / "made.jp2", jp2, grey));
  test::TWebpFixture webp;
  webp.Width = 8;
  webp.Height = 2;
  ASSERT_TRUE(test::WriteWebp(dir.path() / "made.webp", webp, grey));
  test::WriteBytes(dir.path() / "made.png",
                   test::EncodeRgbPng(std::vector<uint8_t>(8 * 6 * 3, 90), 8, 6));
  // avifenc turns the 8 by 6 PNG written just before into the AVIF sample, which is why the table
  // expects that size for it.
  test::RunCommand("avifenc " + (dir.path() / "made.png").string() + " " +
                   (dir.path() / "made.avif").string() + " >/dev/null 2>&1");
  test::TAperioSlide slide;
  slide.Width = slide.Height = 64;
  slide.Pixel = [](uint32_t, uint32_t) { return std::array<uint8_t, 3>{1, 2, 3}; };
  test::WriteAperioSlide((dir.path() / "made.svs").string(), slide);
  // Each row pairs a whole file with a length too short to hold what its reader needs. For TIFF, 8
  // bytes are the header without a directory. For PNG, 16 bytes end after the name of the IHDR
  // chunk, just before the width. For headerless raw nothing is left at all.
  const struct {
    std::string_view reader;
    std::string bytes;
    std::size_t truncatedTo;
    TInFileKind kind;
    uint32_t width, height;
    std::size_t refusalMessages;  // a cancelled raw question says nothing more
  } cases[] = {
      {"TIFF", test::ReadBytes(dir.path() / "made.tif"), 8, fkTiff, 7, 5, 1},
      {"PNG", test::EncodeRgbPng(std::vector<uint8_t>(6 * 4 * 3, 128), 6, 4), 16, fkDecoded, 6, 4,
       1},
      {"JPEG", std::string(jpeg.begin(), jpeg.end()), 20, fkDecoded, 9, 3, 1},
      {"JPEG 2000", test::ReadBytes(dir.path() / "made.jp2"), 40, fkDecoded, 5, 7, 1},
      {"WebP", test::ReadBytes(dir.path() / "made.webp"), 24, fkDecoded, 8, 2, 1},
      {"HEIF/AVIF", test::ReadBytes(dir.path() / "made.avif"), 40, fkDecoded, 8, 6, 1},
      {"whole-slide (OpenSlide)", test::ReadBytes(dir.path() / "made.svs"), 8, fkDecoded, 64, 64,
       1},
      {"Kolor Raw (.kro)", test::ReadBytes(dir.path() / "made.kro"), 10, fkKro, 4, 3, 1},
      {"headerless raw (.raw)", std::string(4 * 3 * 3, 'x'), 0, fkRaw, 4, 3, 0},
  };
  // A reader added to InputReaders without a row in this table fails here instead of going
  // untested.
  ASSERT_EQ(std::size(cases), InputReaders().size());
  for (const auto& c : cases) {
    const TInputReader& reader = ReaderNamed(c.reader);
    // The name has no extension and the reader is called directly, so neither the file's name nor
    // the choice among readers can help: the header has to come from the bytes, or for raw from
    // the host's answer.
    const fs::path whole = dir.path() / "whole";
    test::WriteBytes(whole, c.bytes);
    test::FakeHost host;
    // 4 by 3 pixels of 3 bytes are the 36 bytes of the raw row. The other rows have a size of
    // their own, different from this one or equal only in the Kolor Raw row.
    host.rawAnswer = TRawAnswer{4, 3, true};
    const std::optional<TImageHeader> header =
        reader.ReadHeader(whole.string(), host, host, CommandLine());
    ASSERT_TRUE(header.has_value()) << c.reader << ::testing::PrintToString(host.messages);
    EXPECT_EQ(header->Kind, c.kind) << c.reader;
    EXPECT_EQ(header->Width, c.width) << c.reader;
    EXPECT_EQ(header->Height, c.height) << c.reader;
    EXPECT_EQ(header->FileSize, static_cast<int64_t>(c.bytes.size())) << c.reader;
    // Decoded is set exactly for the fkDecoded kind. TIFF, Kolor Raw and headerless raw files must
    // leave it null.
    EXPECT_EQ(header->Decoded != nullptr, c.kind == fkDecoded) << c.reader;

    const fs::path truncated = dir.path() / "truncated";
    test::WriteBytes(truncated, c.bytes.substr(0, c.truncatedTo));
    // This host is given no raw answer, so the raw reader's question counts as cancelled and its
    // row expects no message.
    test::FakeHost refusing;
    EXPECT_FALSE(reader.ReadHeader(truncated.string(), refusing, refusing, CommandLine()))
        << c.reader;
    EXPECT_EQ(refusing.messages.size(), c.refusalMessages) << c.reader;
  }
}

// The window's acceptance is the one it always had, whatever the readers can do.
TEST(ReadAnyHeader, TheWindowKeepsItsOwnAcceptance) {
  InstallTiffHandlers();
  test::TempDir dir;
  // Writes a TIFF of 4 by 2 pixels, every byte 0x80, in the given depth, channel count and
  // photometric, and returns its path. It sets no profile.
  const auto tiff = [&](const char* name, int bits, int samples, int photometric) {
    const fs::path path = dir.path() / name;
    TIFF* file = TIFFOpen(path.c_str(), "w");
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The bytes of one line: 4 * 3 * 16 / 8 = 24 for the deep file and 4 * 1 * 8 / 8 = 4 for the
    // grey one.
    std::vector<uint8_t> line(4 * samples * bits / 8, 0x80);
    for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(file, line.data(), y, 0);
    TIFFClose(file);
    return path;
  };
  // The files are written while this table is being filled, so they exist before the loop starts.
  const struct {
    fs::path path;
    const char* window;  // the window's one message
  } cases[] = {
      {tiff("deep.tif", 16, 3, PHOTOMETRIC_RGB), "Only 8-bit images are supported at moment"},
      {tiff("grey.tif", 8, 1, PHOTOMETRIC_MINISBLACK),
       "The number of color channels must be 3 or 4"},
  };
  for (const auto& c : cases) {
    test::FakeHost window, commandLine;
    TVorel vorel;
    // Without a policy the window's rules apply and the file is refused with one message. The same
    // record is then used for the accepting call, which must fill it properly after the refusal.
    EXPECT_FALSE(CheckInputFile(vorel, c.path.string(), window, window));
    EXPECT_EQ(window.messages, std::vector<std::string>{c.window});
    EXPECT_TRUE(CheckInputFile(vorel, c.path.string(), commandLine, commandLine, CommandLine()))
        << ::testing::PrintToString(commandLine.messages);
    EXPECT_EQ(vorel.Kind, fkDecoded);
    // The record describes the samples as they are delivered, not as stored: the 16-bit file and
    // the one-channel file both come out as three channels of 8 bits.
    EXPECT_EQ(vorel.BitsPerSample, 8);
    EXPECT_EQ(vorel.BytesPerPixel, 3);
  }
  // A PNG is no input of the window's: refused without a message, as any other extension.
  test::FakeHost host;
  TVorel vorel;
  // The signature is enough to make this a PNG by content as well as by name. The command line
  // shows a reason for a damaged PNG, while the window stays silent.
  test::WriteBytes(dir.path() / "a.png", std::string(kPngSignature, 8));
  EXPECT_FALSE(CheckInputFile(vorel, (dir.path() / "a.png").string(), host, host));
  EXPECT_TRUE(host.messages.empty());
}

// An 8-bit RGB TIFF tagged sRGB takes the window's own reader, with the window's lines.
TEST(ReadAnyHeader, AnSrgbTiffIsReadAsItAlwaysWas) {
  InstallTiffHandlers();
  test::TempDir dir;
  const fs::path path = dir.path() / "srgb.tif";
  test::WriteTestTiff(path, 40, 3);
  {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // Called twice: with no buffer LittleCMS only reports the size, and the second call fills the
    // vector made to that size.
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(srgb, bytes.data(), &size);
    cmsCloseProfile(srgb);
    // Opened for update, so the pixels written by WriteTestTiff stay as they are.
    // TIFFRewriteDirectory then writes the directory again with the profile in it.
    TIFF* tiff = TIFFOpen(path.c_str(), "r+");
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, size, bytes.data());
    TIFFRewriteDirectory(tiff);
    TIFFClose(tiff);
  }
  test::FakeHost host;
  TVorel window, commandLine;
  ASSERT_TRUE(CheckInputFile(window, path.string(), host, host));
  ASSERT_TRUE(CheckInputFile(commandLine, path.string(), host, host, CommandLine()));
  // fkTiff, not the fkDecoded that the deep and grey files get above: the samples are already
  // 8-bit sRGB.
  EXPECT_EQ(commandLine.Kind, fkTiff);
  ASSERT_TRUE(OpenInFile(window, path.string(), host));
  ASSERT_TRUE(OpenInFile(commandLine, path.string(), host));
  // Both records have the same file open and are read in step. A line is 40 pixels of 3 bytes, so
  // ReadInLine must return 120, and the two buffers are compared after each line.
  for (uint32_t y = 0; y < 3; ++y) {
    ASSERT_EQ(ReadInLine(window, y), 120);
    ASSERT_EQ(ReadInLine(commandLine, y), 120);
    EXPECT_EQ(std::memcmp(window.InBuffer.get(), commandLine.InBuffer.get(), 120), 0);
  }
  CloseInFile(window);
  CloseInFile(commandLine);
}

}  // namespace
}  // namespace ardentile
