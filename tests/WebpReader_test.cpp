// WebP inputs: lossy and lossless pictures with their alpha, profile and orientation, the first
// frame of an animation, and files that are damaged or claim more than they hold.
#include <gtest/gtest.h>

#include <string>

#include "tests/CodecFixtures.h"
#include "tests/ReadBack.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

int32_t Pattern(uint32_t x, uint32_t y, uint32_t c) {
  // Smooth, for the lossy encoder; alpha never 0, under which a lossless encoder drops colour.
  return static_cast<int32_t>(c == 3 ? 1 + (x * 9 + y * 5) % 255 : 40 + x * 3 + y * 2 + c * 20);
}

// The largest difference between the pixels read and the pattern, alpha laid over `over`
// unless kept.
int Worst(const test::TReadBack& back, bool alpha, bool keptAlpha, int frame = 0) {
  return test::WorstDifference(back, keptAlpha ? 4 : 3, [&](uint32_t x, uint32_t y, uint32_t c) {
    const int a = alpha ? Pattern(x, y, 3) : 255;
    const int want = c == 3 ? a : Pattern(x, y, c) + 40 * frame;
    // Laid over white.
    return keptAlpha ? want : (want * a + 255 * (255 - a) + 127) / 255;
  });
}

TEST(WebpReader, LossyAndLosslessPicturesComeOutAsEncoded) {
  struct TCase {
    const char* name;
    bool lossless, alpha, keepAlpha;
    int tolerance;
  } cases[] = {
      {"lossless", true, false, true, 0},
      {"lossless with alpha, kept", true, true, true, 0},
      {"lossless with alpha, over the background", true, true, false, 1},
      {"lossy", false, false, false, 12},
  };
  test::TempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TWebpFixture f;
    f.Lossless = c.lossless;
    f.Alpha = c.alpha;
    const fs::path path = dir.path() / "picture.webp";
    ASSERT_TRUE(test::WriteWebp(path, f, Pattern));
    const test::TReadBack back = test::ReadBack(path, c.keepAlpha);
    ASSERT_TRUE(back.Accepted) << testing::PrintToString(back.Host.messages);
    ASSERT_EQ(back.Failure, "");
    ASSERT_EQ(back.Width, f.Width);
    ASSERT_EQ(back.Height, f.Height);
    EXPECT_EQ(back.Pixels.size(),
              std::size_t{f.Width} * f.Height * (c.alpha && c.keepAlpha ? 4 : 3));
    EXPECT_LE(Worst(back, c.alpha, c.alpha && c.keepAlpha), c.tolerance);
  }
}

// EXIF's orientation 6: the stored picture is shown turned a quarter clockwise.
TEST(WebpReader, TheExifOrientationTurnsThePicture) {
  test::TempDir dir;
  test::TWebpFixture f;
  f.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
            3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
  const fs::path path = dir.path() / "turned.webp";
  ASSERT_TRUE(test::WriteWebp(path, f, Pattern));
  const test::TReadBack back = test::ReadBack(path);
  ASSERT_TRUE(back.Accepted);
  ASSERT_EQ(back.Width, f.Height);
  ASSERT_EQ(back.Height, f.Width);
  EXPECT_EQ(test::WorstDifference(back, 3,
                                  [&](uint32_t x, uint32_t y, uint32_t c) {
                                    return Pattern(y, f.Height - 1 - x, c);
                                  }),
            0);
}

TEST(WebpReader, AnEmbeddedProfileIsAppliedOrKeptForTheTiles) {
  test::TempDir dir;
  test::TWebpFixture f;
  f.Profile = test::WideProfile();
  const fs::path path = dir.path() / "wide.webp";
  ASSERT_TRUE(
      test::WriteWebp(path, f, [](uint32_t, uint32_t, uint32_t c) { return c == 0 ? 200 : 40; }));
  test::ExpectWideRedAppliedOrKept(path, f.Profile);
}

TEST(WebpReader, AnAnimationGivesItsFirstFrameWithANote) {
  test::TempDir dir;
  test::TWebpFixture f;
  f.Frames = 3;
  const fs::path path = dir.path() / "animated.webp";
  ASSERT_TRUE(test::WriteWebp(path, f, Pattern));
  const test::TReadBack back = test::ReadBack(path, false);
  ASSERT_TRUE(back.Accepted) << testing::PrintToString(back.Host.messages);
  EXPECT_EQ(back.Host.warnings,
            std::vector<std::string>{"it is an animation of 3 frames: only the first is read"});
  ASSERT_EQ(back.Failure, "");
  EXPECT_EQ(Worst(back, false, false), 0);
}

// The first frame lies inside a larger canvas: the canvas around it is transparent, and only
// the frame is held.
TEST(WebpReader, AnAnimationsFirstFrameLiesOnATransparentCanvas) {
  test::TempDir dir;
  test::TWebpFixture f;
  f.Frames = 2;
  f.Margin = 6;
  const fs::path path = dir.path() / "placed.webp";
  ASSERT_TRUE(test::WriteWebp(path, f, Pattern));
  for (const bool keepAlpha : {true, false}) {
    SCOPED_TRACE(keepAlpha);
    const test::TReadBack back = test::ReadBack(path, keepAlpha);
    ASSERT_TRUE(back.Accepted) << testing::PrintToString(back.Host.messages);
    ASSERT_EQ(back.Failure, "");
    ASSERT_EQ(back.Width, f.Width + 12);
    ASSERT_EQ(back.Height, f.Height + 12);
    EXPECT_EQ(test::WorstDifference(back, keepAlpha ? 4 : 3,
                                    [&](uint32_t x, uint32_t y, uint32_t c) {
                                      const bool inside =
                                          x >= 6 && x < 6 + f.Width && y >= 6 && y < 6 + f.Height;
                                      // Transparent around, over white unless kept.
                                      if (!inside) return keepAlpha ? 0 : 255;
                                      return c == 3 ? 255 : Pattern(x - 6, y - 6, c);
                                    }),
              0);
  }
}

// Found by the fuzzer: 168 bytes whose animation claims a canvas of 542282 × 66 around a
// frame of 24 × 20, every line of which would have to be made.
TEST(WebpReader, ACanvasWiderThanAnyFrameIsRefused) {
  const std::string path =
      std::string(ARDENTILE_SOURCE_DIR) +
      "/tests/fuzz/regressions/webp/animation-canvas-542282x66-in-168-bytes.webp";
  const test::TReadBack back = test::ReadBack(path);
  EXPECT_FALSE(back.Accepted);
  EXPECT_EQ(back.Host.messages,
            std::vector<std::string>{"Cannot read this WebP: its canvas of 542282 × 66 is larger "
                                     "than a WebP frame can be (16383 pixels a side)"});
}

TEST(WebpReader, ADamagedFileIsRefusedWithItsReason) {
  test::TempDir dir;
  test::TWebpFixture f;
  f.Width = f.Height = 64;
  const fs::path whole = dir.path() / "whole.webp";
  ASSERT_TRUE(test::WriteWebp(whole, f, [](uint32_t x, uint32_t y, uint32_t c) {
    return static_cast<int32_t>((x * 7919 + y * 104729 + c * 31) >> 3 & 0xFF);
  }));
  const std::string bytes = test::ReadBytes(whole);
  std::string scrambled = bytes;
  for (std::size_t i = 40; i < scrambled.size(); i += 3) scrambled[i] = static_cast<char>(i * 31);
  for (const std::string& damaged :
       {bytes.substr(0, 20), bytes.substr(0, bytes.size() / 2), scrambled}) {
    const fs::path path = dir.path() / "damaged.webp";
    test::WriteBytes(path, damaged);
    const test::TReadBack back = test::ReadBack(path);
    const std::string said = back.Accepted ? back.Failure : back.Host.messages.at(0);
    EXPECT_EQ(said.rfind("Cannot read this WebP: ", 0), 0u) << said;
  }
}

// A small lossy picture whose frame header is made to claim 16383 × 16383, the most WebP
// holds (768 MiB decoded, within the budget): only what the file holds is decoded.
TEST(WebpReader, AFileClaimingTheLargestPictureTakesOnlyWhatItHolds) {
  test::TempDir dir;
  test::TWebpFixture f;
  f.Width = f.Height = 64;
  f.Lossless = false;
  const fs::path path = dir.path() / "claims.webp";
  ASSERT_TRUE(test::WriteWebp(path, f, Pattern));
  std::string bytes = test::ReadBytes(path);
  // A plain lossy file: RIFF, its "VP8 " chunk, the frame tag and start code, then the size.
  ASSERT_EQ(bytes.substr(12, 4), "VP8 ");
  ASSERT_EQ(bytes.substr(23, 3), "\x9d\x01\x2a");
  for (const std::size_t at : {std::size_t{26}, std::size_t{28}}) {
    bytes[at] = static_cast<char>(0xFF);
    bytes[at + 1] = 0x3F;
  }
  test::WriteBytes(path, bytes);
  const test::ChildRun run = test::RunInChild([&] {
    const test::TReadBack back = test::ReadBack(path);
    return back.Accepted && back.Width == 16383 && !back.Failure.empty();
  });
  EXPECT_TRUE(run.passed);
  EXPECT_GE(run.peakMiB, 0);
  EXPECT_LT(run.peakMiB, 256);
}

}  // namespace
}  // namespace ardentile
