// HEIF and AVIF inputs, made by libheif's and libavif's own encoders: the picture stands as
// the file's transforms say (and only once), deep samples and alpha come through, colours
// described by an nclx box are converted, and what cannot be decoded within the cap is
// refused from its header.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// Wide enough for a grid of two cells of 64 × 64, the smallest AVIF allows.
constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 64;

// A picture whose every quarter turn and mirror is told apart: red grows to the right, green
// downwards.
std::array<uint8_t, 3> Source(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x * 255 / (kWidth - 1)),
          static_cast<uint8_t>(y * 255 / (kHeight - 1)), 96};
}

// Opaque at the left, half transparent at the right: colour is still told at every pixel.
uint32_t SourceAlpha(uint32_t x) {
  return 255 - x;
}

// An 8-bit PNG of Source (with alpha falling to the right when `alpha`), or 16 bits a sample
// holding the same values.
void WriteSourcePng(const fs::path& path, bool alpha, bool sixteen, bool premultiplied = false) {
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const auto rgb = Source(x, y);
      std::vector<uint8_t> pixel(rgb.begin(), rgb.end());
      const uint32_t a = SourceAlpha(x);
      if (premultiplied)
        for (uint8_t& v : pixel) v = static_cast<uint8_t>((v * a + 127) / 255);
      if (alpha) pixel.push_back(static_cast<uint8_t>(a));
      for (const uint8_t v : pixel) {
        pixels.push_back(v);
        if (sixteen) pixels.push_back(v);  // v × 257, big-endian as PNG stores it
      }
    }
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  spng_set_png_file(context, file);
  spng_ihdr header{
      kWidth,
      kHeight,
      static_cast<uint8_t>(sixteen ? 16 : 8),
      static_cast<uint8_t>(alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR),
      0,
      0,
      0};
  spng_set_ihdr(context, &header);
  spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  spng_ctx_free(context);
  std::fclose(file);
}

// Runs a tool of the libraries; false with its output when it fails.
::testing::AssertionResult RunTool(const std::string& command) {
  const std::string out = test::RunCommand(command + " 2>&1");
  if (out.size() >= 7 && out.compare(out.size() - 7, 7, "\nexit 0") == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << command << ":\n" << out;
}

struct TDecoded {
  uint32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
  std::vector<std::string> messages, warnings;
  bool accepted = false;
};

// The file as the command line reads it, every line.
TDecoded ReadAll(const fs::path& path, bool keepAlpha = false) {
  TDecoded out;
  test::FakeHost host;
  TVorel vorel;
  TInputPolicy policy;
  policy.AnyFormat = true;
  out.accepted = CheckInputFile(vorel, path.string(), host, host, policy);
  if (out.accepted) {
    vorel.KeepAlpha = keepAlpha;
    out.accepted = OpenInFile(vorel, path.string(), host);
  }
  if (out.accepted) {
    out.width = vorel.Width;
    out.height = vorel.Height;
    out.channels = vorel.BytesPerPixel;
    for (uint32_t y = 0; y < vorel.Height; ++y) {
      if (ReadInLine(vorel, y) != vorel.LineSize) {
        out.accepted = false;
        break;
      }
      out.pixels.insert(out.pixels.end(), vorel.InBuffer.get(),
                        vorel.InBuffer.get() + vorel.LineSize);
    }
    CloseInFile(vorel);
  }
  out.messages = host.messages;
  out.warnings = host.warnings;
  return out;
}

// The largest difference of a sample from the source pixel the picture shows at (x, y).
int LargestDifference(const TDecoded& image,
                      const std::function<std::array<uint8_t, 3>(uint32_t, uint32_t)>& expected) {
  int worst = 0;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      const auto want = expected(x, y);
      for (uint32_t c = 0; c < 3; ++c)
        worst = std::max(
            worst,
            std::abs(int(image.pixels[(y * image.width + x) * image.channels + c]) - int(want[c])));
    }
  return worst;
}

class HeifReader : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSourcePng(Path("rgb.png"), false, false);
    WriteSourcePng(Path("rgba.png"), true, false);
    WriteSourcePng(Path("premultiplied.png"), true, false, true);
    WriteSourcePng(Path("deep.png"), false, true);
  }
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
  // The source written losslessly by avifenc with those options as NAME.avif, then read.
  TDecoded Lossless(const std::string& name, const std::string& options) const {
    const fs::path avif = Path(name + ".avif");
    EXPECT_TRUE(
        RunTool("avifenc -l " + options + " " + Path("rgb.png").string() + " " + avif.string()));
    return ReadAll(avif);
  }

 private:
  test::TempDir dir_;
};

// Rotation and mirroring come from the file's own transforms, which libheif applies; an EXIF
// orientation beside them is not applied a second time.
TEST_F(HeifReader, ThePictureStandsAsItsTransformsSay) {
  const fs::path exif = Path("turned.exif");
  {
    // A little-endian TIFF header and one directory holding Orientation = 6.
    const std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    test::WriteBytes(exif, tiff);
  }
  const uint32_t w = kWidth - 1, h = kHeight - 1;
  const struct {
    const char* name;
    std::string options;
    uint32_t width, height;
    std::function<std::array<uint8_t, 3>(uint32_t, uint32_t)> shown;
  } cases[] = {
      {"plain", "", kWidth, kHeight, [](uint32_t x, uint32_t y) { return Source(x, y); }},
      // A quarter turn anticlockwise: the stored right edge is the top.
      {"irot1", "--irot 1", kHeight, kWidth,
       [=](uint32_t x, uint32_t y) { return Source(w - y, x); }},
      {"irot2", "--irot 2", kWidth, kHeight,
       [=](uint32_t x, uint32_t y) { return Source(w - x, h - y); }},
      {"imir1", "--imir 1", kWidth, kHeight,
       [=](uint32_t x, uint32_t y) { return Source(w - x, y); }},
      {"imir0", "--imir 0", kWidth, kHeight,
       [=](uint32_t x, uint32_t y) { return Source(x, h - y); }},
      // avifenc turns the EXIF orientation (6: a quarter turn clockwise) into the file's
      // transforms, so the picture is turned once; told to write none, the EXIF
      // orientation alone turns nothing.
      {"exif6", "--exif " + exif.string(), kHeight, kWidth,
       [=](uint32_t x, uint32_t y) { return Source(y, h - x); }},
      {"exif6-alone", "--exif " + exif.string() + " --irot 0", kWidth, kHeight,
       [](uint32_t x, uint32_t y) { return Source(x, y); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TDecoded image = Lossless(c.name, c.options);
    ASSERT_TRUE(image.accepted) << (image.messages.empty() ? "" : image.messages[0]);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(LargestDifference(image, c.shown), 0);
  }
}

// Lossy HEVC and AV1, 8 to 12 bits, alpha and a grid of coded images: each comes out close
// to the source.
TEST_F(HeifReader, ReadsEveryKindTheEncodersWrite) {
  const struct {
    const char* name;
    std::string command;  // with IN and OUT to fill in
    const char* input;
    int tolerance;
    bool alpha;
  } cases[] = {
      {"hevc.heic", "heif-enc -q 95 IN -o OUT", "rgb.png", 6, false},
      {"hevc10.heic", "heif-enc -q 95 -b 10 IN -o OUT", "deep.png", 6, false},
      {"hevc-alpha.heic", "heif-enc -q 95 IN -o OUT", "rgba.png", 6, true},
      {"av1-10.avif", "avifenc -l -d 10 IN OUT", "deep.png", 1, false},
      {"av1-12.avif", "avifenc -l -d 12 IN OUT", "deep.png", 1, false},
      {"av1-alpha.avif", "avifenc -l IN OUT", "rgba.png", 0, true},
      // Colour stored multiplied by alpha, and the file says so: it comes back straight.
      {"hevc-premultiplied.heic", "heif-enc -q 95 --premultiplied-alpha IN -o OUT",
       "premultiplied.png", 10, true},
      {"grid.avif", "avifenc -l --grid 2x1 IN OUT", "rgb.png", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = c.command;
    command.replace(command.find("IN"), 2, Path(c.input).string());
    command.replace(command.find("OUT"), 3, Path(c.name).string());
    ASSERT_TRUE(RunTool(command));
    const TDecoded image = ReadAll(Path(c.name), true);
    ASSERT_TRUE(image.accepted) << (image.messages.empty() ? "" : image.messages[0]);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    ASSERT_EQ(image.channels, c.alpha ? 4u : 3u);
    EXPECT_LE(LargestDifference(image, Source), c.tolerance);
    if (c.alpha) {
      int worst = 0;
      for (uint32_t x = 0; x < kWidth; ++x)
        worst = std::max(worst, std::abs(int(image.pixels[x * 4 + 3]) - int(SourceAlpha(x))));
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

// Colours of a wider gamut, given by their primaries (an nclx box) or by an ICC profile,
// are turned into sRGB; sRGB's own primaries are shown as stored.
TEST_F(HeifReader, ColoursOfAWiderGamutBecomeSrgb) {
  const struct {
    const char* name;
    std::string options;
    bool converted;
  } cases[] = {
      {"bt2020", "--cicp 9/13/0", true},
      {"adobe-rgb", "--icc /usr/share/color/icc/colord/AdobeRGB1998.icc", true},
      {"srgb", "--cicp 1/13/0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TDecoded image = Lossless(c.name, c.options);
    ASSERT_TRUE(image.accepted);
    if (!c.converted) {
      EXPECT_EQ(LargestDifference(image, Source), 0);
      continue;
    }
    // The middle of the bottom row is (128, 255, 96): both gamuts' green lies beyond sRGB's,
    // so the red that sRGB takes away from it leaves none.
    const std::size_t at = ((kHeight - 1) * kWidth + kWidth / 2) * 3;
    EXPECT_LT(image.pixels[at], 20);
    EXPECT_EQ(image.pixels[at + 1], 255);
  }
}

// What cannot be read is refused with the file's kind and the reason, before any pixel is
// decoded: a damaged file, and a small one whose header claims a picture beyond the cap.
TEST_F(HeifReader, RefusesWhatItCannotReadFromTheHeader) {
  ASSERT_TRUE(
      RunTool("avifenc -l " + Path("rgb.png").string() + " " + Path("small.avif").string()));
  const std::string bytes = test::ReadBytes(Path("small.avif"));
  // The image's spatial extent: 4 bytes of version and flags, then width and height.
  std::string huge = bytes;
  const std::size_t ispe = huge.find("ispe");
  ASSERT_NE(ispe, std::string::npos);
  const std::string side("\x00\x00\x75\x30", 4);  // 30,000
  huge.replace(ispe + 8, 4, side);
  huge.replace(ispe + 12, 4, side);
  test::WriteBytes(Path("huge.avif"), huge);
  // Cut before the box that describes its items: libheif's own reason, on one line.
  test::WriteBytes(Path("cut.avif"), bytes.substr(0, bytes.size() / 3));
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"huge.avif",
       "Cannot read this AVIF: it must be decoded whole, which would take 5150 MiB of memory, "
       "more than the 1024 MiB allowed"},
      {"cut.avif", "Cannot read this AVIF: Invalid input: No 'meta' box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ChildRun run = test::RunInChild([&] {
      const TDecoded image = ReadAll(Path(c.name));
      return !image.accepted && image.messages.size() == 1 &&
             image.messages[0].compare(0, c.message.size(), c.message) == 0 &&
             image.messages[0].back() != '\n';
    });
    EXPECT_TRUE(run.passed);
    EXPECT_LT(run.peakMiB, 200);
  }
}

}  // namespace
}  // namespace ardentile
