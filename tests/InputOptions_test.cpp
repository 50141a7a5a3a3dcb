// The command line's input options: the colour text, then the options at work in real runs.
#include "cli/InputOptions.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TEST(ParseColour, NamesHexAndTriples) {
  const struct {
    const char* text;
    bool valid;
    std::array<uint8_t, 3> rgb;
  } cases[] = {
      {"white", true, {255, 255, 255}},
      {"Black", true, {0, 0, 0}},
      {"grey", true, {128, 128, 128}},
      {"#1a2B3c", true, {0x1a, 0x2b, 0x3c}},
      {"1a2b3c", true, {0x1a, 0x2b, 0x3c}},
      {"#fa0", true, {255, 170, 0}},
      {"10,20,30", true, {10, 20, 30}},
      {"256,0,0", false, {}},
      {"10,20", false, {}},
      {"#12345", false, {}},
      {"purple", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    // None of the expected colours is 1, 2, 3, so a ParseColour that returned true without writing
    // its result would fail the comparison below. For refused text the content of rgb is left
    // unchecked.
    std::array<uint8_t, 3> rgb{1, 2, 3};
    EXPECT_EQ(ParseColour(c.text, rgb), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(rgb, c.rgb) << c.text;
    }
  }
}

TEST(InputOptions, PageAndChannelsReachThePolicyAndOutOfRangeOnesAreRefused) {
  const struct {
    std::vector<std::string> args;
    bool valid;
    uint32_t page;
    std::vector<uint32_t> channels;
    const char* part;  // the job's InputPart
  } cases[] = {
      {{}, true, 1, {}, ""},
      {{"--page", "3"}, true, 3, {}, "page 3"},
      {{"--channels", "2,1,3"}, true, 1, {2, 1, 3}, "channels 2,1,3"},
      {{"--channels", "4"}, true, 1, {4}, "channels 4"},
      {{"--page", "0"}, false, 0, {}, ""},
      {{"--channels", "0,1,2"}, false, 0, {}, ""},
      {{"--channels", "1,2,3,4"}, false, 0, {}, ""},
      {{"--page", "2", "--channels", "1"}, false, 0, {}, ""},
  };
  for (const auto& c : cases) {
    // A new app and new settings for each case, so that a page or channel list from one case
    // cannot leak into the next.
    CLI::App app;
    TInputSettings settings;
    AddInputOptions(app, settings);
    // CLI11 takes a vector of arguments last one first, hence the reverse iterators: --page 3 is
    // handed over as 3, --page. In reading order the value would come before its option.
    std::vector<std::string> args(c.args.rbegin(), c.args.rend());
    bool parsed = true;
    try {
      app.parse(args);
    } catch (const CLI::ParseError&) {
      parsed = false;
    }
    ASSERT_EQ(parsed, c.valid) << ::testing::PrintToString(c.args);
    if (!c.valid) continue;
    const TInputPolicy policy = InputPolicy(settings);
    EXPECT_EQ(policy.Page, c.page);
    EXPECT_EQ(policy.Channels, c.channels);
    EXPECT_EQ(InputPart(settings), c.part);
  }
}

// An RGBA PNG of 16 lines written by libspng: the left half transparent red, the right opaque
// green (60, 160, 60).
void WriteHalfTransparentPng(const fs::path& path, uint32_t width,
                             const std::vector<uint8_t>& profile = {}) {
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const bool left = x < width / 2;
      // The transparent half still stores full red under its alpha of 0. A reader that dropped the
      // alpha would show red there, which no expected background resembles.
      const uint8_t pixel[4] = {
          static_cast<uint8_t>(left ? 255 : 60), static_cast<uint8_t>(left ? 0 : 160),
          static_cast<uint8_t>(left ? 0 : 60), static_cast<uint8_t>(left ? 0 : 255)};
      pixels.insert(pixels.end(), pixel, pixel + 4);
    }
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  spng_set_png_file(context, file);
  spng_ihdr header{width, 16, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  spng_set_ihdr(context, &header);
  if (!profile.empty()) {
    spng_iccp iccp{};
    // The iCCP chunk of a PNG must have a profile name of at least one character, so a name is set
    // even though the tests look only for the profile's bytes.
    std::snprintf(iccp.profile_name, sizeof iccp.profile_name, "%s", "test");
    iccp.profile_len = profile.size();
    iccp.profile = reinterpret_cast<char*>(const_cast<uint8_t*>(profile.data()));
    spng_set_iccp(context, &iccp);
  }
  // SPNG_FMT_PNG says that the pixels are already laid out as the header declares, here 8-bit
  // RGBA, and FINALIZE also writes the end of the file. EXPECT rather than ASSERT lets the context
  // and the file be released after a failure.
  EXPECT_EQ(
      spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
      0);
  spng_ctx_free(context);
  std::fclose(file);
}

// Runs ardentile-cli; its exit status, its messages in `err`.
int RunCli(const std::string& arguments, std::string& err) {
  // The process id in the name keeps test processes that run at the same time from reading each
  // other's messages.
  const fs::path log = fs::temp_directory_path() / ("ardentile-cli-" + std::to_string(::getpid()));
  const int status = std::system((std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli " +
                                  arguments + " >/dev/null 2>" + log.string())
                                     .c_str());
  err = test::ReadBytes(log);
  fs::remove(log);
  // std::system returns a wait status, not the exit code. When the command did not exit normally
  // there is no code to extract, and -1 matches none of the statuses the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pixel (x, 8) of a tile; empty when the tile cannot be read.
std::vector<uint8_t> Pixel(const fs::path& tile, int x) {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  if (!test::DecodeJpeg(tile, width, height, rgb) || x >= width || height < 9) return {};
  const auto* p = rgb.data() + (8 * width + x) * 3;
  return std::vector<uint8_t>(p, p + 3);
}

// JPEG is lossy, so each channel may stray by up to 6. An empty pixel, which is what Pixel gives
// for an unreadable tile, is never near anything, so a missing tile fails the test.
bool Near(const std::vector<uint8_t>& pixel, std::array<int, 3> expected) {
  if (pixel.size() != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs(pixel[i] - expected[i]) > 6) return false;
  return true;
}

// The picture is 32 wide and split at column 16, so column 8 samples the transparent half and
// column 24 the opaque one. The second run writes to the same tile, and only the left sample may
// follow the new background.
TEST(InputOptions, TransparencyIsLaidOverTheBackground) {
  test::TempDir dir;
  const fs::path png = dir.path() / "half.png";
  WriteHalfTransparentPng(png, 32);
  // Without -o the output goes to a folder named after the input, beside it.
  const fs::path tile = dir.path() / "half" / "img" / "half_00000_00000_00000.jpg";
  std::string err;
  ASSERT_EQ(RunCli(png.string() + " --layout none", err), 0) << err;
  EXPECT_TRUE(Near(Pixel(tile, 8), {255, 255, 255})) << ::testing::PrintToString(Pixel(tile, 8));
  EXPECT_TRUE(Near(Pixel(tile, 24), {60, 160, 60})) << ::testing::PrintToString(Pixel(tile, 24));
  ASSERT_EQ(RunCli(png.string() + " --layout none --background 0,128,0", err), 0) << err;
  EXPECT_TRUE(Near(Pixel(tile, 8), {0, 128, 0})) << ::testing::PrintToString(Pixel(tile, 8));
  EXPECT_TRUE(Near(Pixel(tile, 24), {60, 160, 60})) << ::testing::PrintToString(Pixel(tile, 24));
  // A colour that cannot be understood ends the run with status 2, unlike a refused --resume,
  // which the last test here expects to give 1.
  EXPECT_EQ(RunCli(png.string() + " --background nocolour", err), 2);
}

std::string ReadAll(const fs::path& path) {
  return test::ReadBytes(path);
}

// At a tile size of 128 the 300 columns make three tiles, and tile 2 starts at column 256. Its
// column 30 is column 286 of the picture, inside the opaque half that starts at 150.
TEST(InputOptions, KeepColoursEmbedsTheProfileInEveryTileInsteadOfConverting) {
  const fs::path adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!fs::exists(adobe)) GTEST_SKIP() << adobe << " is not installed (Debian: colord-data)";
  const std::string profile = ReadAll(adobe);
  test::TempDir dir;
  const fs::path png = dir.path() / "adobe.png";
  WriteHalfTransparentPng(png, 300, std::vector<uint8_t>(profile.begin(), profile.end()));
  std::string err;
  // Converted: Adobe RGB's (60, 160, 60) is sRGB's (0, 161, 46), and no tile has a profile.
  const std::string options = " --layout panojs --tile-size 128";
  ASSERT_EQ(RunCli(png.string() + options, err), 0) << err;
  const fs::path tile = dir.path() / "adobe" / "img" / "adobe_00000_00002_00000.jpg";
  // Searching for the profile as one run of bytes works as long as it fits in a single APP2
  // segment, since JPEG splits longer profiles over several.
  EXPECT_EQ(ReadAll(tile).find(profile), std::string::npos);
  // Read now, because the next run writes its tiles to the same paths.
  const std::vector<uint8_t> converted = Pixel(tile, 30);
  // Kept: the samples as stored, and the profile in every tile of every level.
  ASSERT_EQ(RunCli(png.string() + options + " --keep-colours", err), 0) << err;
  int tiles = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "adobe" / "img")) {
    if (entry.path().extension() != ".jpg") continue;
    EXPECT_NE(ReadAll(entry.path()).find(profile), std::string::npos) << entry.path();
    ++tiles;
  }
  // Guards against a loop that found nothing. Full resolution alone gives three tiles, so four
  // means that at least one tile of a smaller level was checked too.
  EXPECT_GE(tiles, 4);
  EXPECT_TRUE(Near(converted, {0, 161, 46})) << ::testing::PrintToString(converted);
  EXPECT_TRUE(Near(Pixel(tile, 30), {60, 160, 60})) << ::testing::PrintToString(Pixel(tile, 30));
}

// The alpha samples of line 8 of a PNG tile at the given columns; empty when it cannot be read.
std::vector<int> PngAlpha(const fs::path& tile, std::initializer_list<uint32_t> columns) {
  const std::string file = test::ReadBytes(tile);
  spng_ctx* context = spng_ctx_new(0);
  spng_set_png_buffer(context, file.data(), file.size());
  spng_ihdr header{};
  std::vector<int> alpha;
  std::size_t size = 0;
  // The colour type is checked first because decoding to RGBA8 fills in 255 where a PNG has no
  // alpha. Such a tile has to come back empty instead of passing for an opaque one.
  if (spng_get_ihdr(context, &header) == 0 && header.height > 8 &&
      header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA &&
      spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) == 0) {
    std::vector<uint8_t> pixels(size);
    // Alpha is the fourth byte of a pixel: for column 56 of a tile 64 wide it lies at (8 * 64 +
    // 56) * 4 + 3 = 2275.
    if (spng_decode_image(context, pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0)
      for (const uint32_t x : columns)
        if (x < header.width) alpha.push_back(pixels[(8 * header.width + x) * 4 + 3]);
  }
  spng_ctx_free(context);
  return alpha;
}

TEST(InputOptions, PngAndWebpTilesOfThePixelLayoutsKeepAlphaAndTheKeptProfile) {
  test::TempDir dir;
  const fs::path png = dir.path() / "half.png";
  WriteHalfTransparentPng(png, 64);
  std::string err;
  ASSERT_EQ(RunCli(png.string() + " --layout dzi --format png", err), 0) << err;
  // 64 x 16: level 6 is full resolution, one tile.
  EXPECT_EQ(PngAlpha(dir.path() / "half/half_files/6/0_0.png", {8, 56}),
            (std::vector<int>{0, 255}));

  // Looked for only here, so the alpha check above still runs on a machine without the profile.
  const fs::path adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!fs::exists(adobe)) GTEST_SKIP() << adobe << " is not installed (Debian: colord-data)";
  const std::string profile = ReadAll(adobe);
  WriteHalfTransparentPng(png, 64, std::vector<uint8_t>(profile.begin(), profile.end()));
  ASSERT_EQ(RunCli(png.string() + " --layout xyz --format webp --keep-colours", err), 0) << err;
  EXPECT_NE(ReadAll(dir.path() / "half/0/0/0.webp").find(profile), std::string::npos);
}

}  // namespace
}  // namespace ardentile

namespace ardentile {
namespace {

// Two pages of one size: a folder made from one cannot be continued from the other.
TEST(InputOptions, AJobOfOnePageIsNotContinuedFromAnother) {
  if (std::system("command -v tiffcp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tiffcp is not installed (Debian: libtiff-tools)";
  test::TempDir dir;
  const fs::path page = dir.path() / "page.tif", both = dir.path() / "both.tif";
  test::WriteTestTiff(page, 40, 30);
  // The same page twice gives two pages that agree in size and content, so a resumed run can tell
  // them apart only by the part of the input noted in the job file.
  ASSERT_EQ(
      std::system(("tiffcp " + page.string() + " " + page.string() + " " + both.string()).c_str()),
      0);
  const std::string options = both.string() + " -o " + (dir.path() / "out").string();
  std::string err;
  ASSERT_EQ(RunCli(options + " --page 2", err), 0) << err;
  // The newline belongs to the text looked for: without it, page 20 would match as well.
  EXPECT_NE(test::ReadBytes(dir.path() / "out" / ".ardentile-job").find("input-part=page 2\n"),
            std::string::npos);
  // Without --page the run asks for the default part, which differs from the page 2 on record, so
  // it is refused with status 1. The refusal must leave the folder usable, since the run after it
  // continues page 2.
  EXPECT_EQ(RunCli(options + " --resume", err), 1);
  EXPECT_NE(err.find("it was made with another part of the input (page 2; this run: its "
                     "default)"),
            std::string::npos)
      << err;
  EXPECT_EQ(RunCli(options + " --resume --page 2", err), 0) << err;
}

}  // namespace
}  // namespace ardentile
