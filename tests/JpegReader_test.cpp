// JPEG inputs: a progressive file is held only within the cap, and damaged data ends the
// reading instead of coming out grey.
#include <gtest/gtest.h>

#include <filesystem>

#include "raster/JpegCodec.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TInputPolicy CommandLine() {
  TInputPolicy policy;
  policy.AnyFormat = true;
  return policy;
}

std::vector<uint8_t> Picture(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7919 >> 5);
  return rgb;
}

// Our own baseline JPEG, with its frame marker turned into a progressive one of the given
// size: libjpeg reads no further than the header for the check.
std::string ProgressiveHeader(uint16_t width, uint16_t height) {
  const std::vector<uint8_t> rgb = Picture(16, 16);
  const std::vector<uint8_t> jpeg = EncodeJpeg(rgb.data(), 16, 16, TJpegPixelOrder::RGB, 90);
  std::string bytes(jpeg.begin(), jpeg.end());
  const auto sof = bytes.find("\xFF\xC0");
  bytes[sof + 1] = '\xC2';
  bytes[sof + 5] = static_cast<char>(height >> 8);
  bytes[sof + 6] = static_cast<char>(height & 0xFF);
  bytes[sof + 7] = static_cast<char>(width >> 8);
  bytes[sof + 8] = static_cast<char>(width & 0xFF);
  return bytes;
}

TEST(JpegReader, AProgressiveFileIsReadOnlyWhenItsCoefficientsFitTheCap) {
  test::TempDir dir;
  const fs::path path = dir.path() / "progressive.jpg";
  // 4:2:0 keeps 1.5 samples a pixel, 3 bytes of coefficients: 65,000 × 10,000 is 1,860 MiB.
  test::WriteBytes(path, ProgressiveHeader(65000, 10000));
  test::FakeHost host;
  TVorel vorel;
  EXPECT_FALSE(CheckInputFile(vorel, path.string(), host, host, 0, 0, CommandLine()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            "Cannot read this JPEG: it is progressive, so it must be held whole, which would take "
            "1860 MiB of memory, more than the 1024 MiB allowed");
  host.messages.clear();
  test::WriteBytes(path, ProgressiveHeader(20000, 10000));
  EXPECT_TRUE(CheckInputFile(vorel, path.string(), host, host, 0, 0, CommandLine()));
  EXPECT_TRUE(host.messages.empty());
}

TEST(JpegReader, DamagedDataEndsTheReading) {
  test::TempDir dir;
  const std::vector<uint8_t> rgb = Picture(64, 64);
  const std::vector<uint8_t> jpeg = EncodeJpeg(rgb.data(), 64, 64, TJpegPixelOrder::RGB, 90);
  const fs::path path = dir.path() / "cut.jpg";
  test::WriteBytes(path, std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  test::FakeHost host;
  TVorel vorel;
  ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, 0, 0, CommandLine()));
  ASSERT_TRUE(OpenInFile(vorel, path.string(), host));
  uint32_t lines = 0;
  while (lines < 64 && ReadInLine(vorel, lines) == 64 * 3) ++lines;
  CloseInFile(vorel);
  EXPECT_LT(lines, 64u);
}

// Found by an adversarial probe: 171 bytes claiming 61,976 × 16,128 grey pixels turned by
// their EXIF orientation, so held whole (953 MiB, within the cap). The file ends before its
// first line: the memory taken must be that of what it holds, not of what it claims.
TEST(JpegReader, AFileClaimingAHugeTurnedImageTakesOnlyWhatItHolds) {
  const std::string path =
      std::string(ARDENTILE_SOURCE_DIR) +
      "/tests/fuzz/regressions/jpeg/turned-claims-61976x16128-in-171-bytes.jpg";
  const test::ChildRun run = test::RunInChild([&] {
    test::FakeHost host;
    TVorel vorel;
    return CheckInputFile(vorel, path, host, host, 0, 0, CommandLine()) && vorel.Width == 16128 &&
           vorel.Height == 61976 && !OpenInFile(vorel, path, host) &&
           host.messages ==
               std::vector<std::string>{"Cannot read this JPEG: Premature end of JPEG file"};
  });
  EXPECT_TRUE(run.passed);
  EXPECT_GE(run.peakMiB, 0);
  EXPECT_LT(run.peakMiB, 256);
}

}  // namespace
}  // namespace ardentile
