// JPEG inputs: a progressive file is held only within the cap, and what libjpeg can go on
// past is read as it decodes it, with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "raster/JpegCodec.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

std::string Regression(const char* file) {
  return std::string(ARDENTILE_SOURCE_DIR) + "/tests/fuzz/regressions/jpeg/" + file;
}

// The pixels of the line just read that are the background colour.
uint32_t BackgroundPixels(const TVorel& vorel, const std::array<uint8_t, 3>& background) {
  uint32_t count = 0;
  for (uint32_t x = 0; x < vorel.Width; ++x)
    count += std::equal(background.begin(), background.end(), &vorel.InBuffer[x * 3]);
  return count;
}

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
  const std::vector<uint8_t> jpeg = EncodeJpeg(rgb.data(), 16, 16, TJpegPixelOrder::RGB, {});
  std::string bytes(jpeg.begin(), jpeg.end());
  const auto sof = bytes.find("\xFF\xC0");
  bytes[sof + 1] = '\xC2';
  bytes[sof + 5] = static_cast<char>(height >> 8);
  bytes[sof + 6] = static_cast<char>(height & 0xFF);
  bytes[sof + 7] = static_cast<char>(width >> 8);
  bytes[sof + 8] = static_cast<char>(width & 0xFF);
  return bytes;
}

TEST(JpegReader, AProgressiveFileIsReadOnlyWhenItsCoefficientsFitTheCapAndTheFile) {
  test::TempDir dir;
  const fs::path path = dir.path() / "progressive.jpg";
  // 4:2:0 keeps 1.5 samples a pixel, 3 bytes of coefficients: 65,000 × 10,000 is 1,860 MiB.
  test::WriteBytes(path, ProgressiveHeader(65000, 10000));
  test::FakeHost host;
  TVorel vorel;
  EXPECT_FALSE(CheckInputFile(vorel, path.string(), host, host, CommandLine()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            "Cannot read this JPEG: it is progressive, so it must be held whole, which would take "
            "1860 MiB of memory, more than the 1024 MiB allowed");
  host.messages.clear();
  // 20,000 × 10,000 fits the cap, but its 3,125,000 blocks of luma need 390,625 bytes at the
  // least: the header alone cannot hold them.
  const std::string header = ProgressiveHeader(20000, 10000);
  test::WriteBytes(path, header);
  EXPECT_FALSE(CheckInputFile(vorel, path.string(), host, host, CommandLine()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], "Cannot read this JPEG: it is progressive and its " +
                                  std::to_string(header.size()) +
                                  " bytes cannot hold the 3125000 blocks it claims, so it ends "
                                  "long before its picture, whose coefficients would take 573 "
                                  "MiB of memory");
  host.messages.clear();
  test::WriteBytes(path, header + std::string(390625, '\0'));
  EXPECT_TRUE(CheckInputFile(vorel, path.string(), host, host, CommandLine()));
  EXPECT_TRUE(host.messages.empty());
}

// An APP1 segment holding `payload`, its length field `shortBy` bytes short of the truth.
std::string App1(const std::string& payload, std::size_t shortBy = 0) {
  const std::size_t length = payload.size() + 2 - shortBy;
  return std::string("\xFF\xE1") + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xFF) + payload;
}

// A little-endian EXIF block whose first directory lies at `ifd`, holding the orientation.
std::string Exif(uint32_t ifd, uint16_t orientation) {
  std::string block("Exif\0\0II*\0", 10);
  for (int shift = 0; shift < 32; shift += 8) block += static_cast<char>(ifd >> shift);
  block += std::string("\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00", 10);
  block += static_cast<char>(orientation);
  block += std::string(7, '\0');
  return block;
}

// Whatever libjpeg goes on past (a part it skips, a damaged segment, the file's end) is
// decoded as libjpeg decodes it, with one warning; what follows the image's end (an HDR gain
// map) is left alone; damaged EXIF costs the metadata, with one warning, not the picture.
TEST(JpegReader, WhatLibjpegGoesOnPastIsReadWithOneWarning) {
  test::TempDir dir;
  const std::vector<uint8_t> rgb = Picture(64, 64);
  const std::vector<uint8_t> encoded = EncodeJpeg(rgb.data(), 64, 64, TJpegPixelOrder::RGB, {});
  const std::string jpeg(encoded.begin(), encoded.end());
  const std::vector<uint8_t> small = Picture(32, 16);
  const std::vector<uint8_t> gainMap = EncodeJpeg(small.data(), 32, 16, TJpegPixelOrder::RGB, {});
  const fs::path intact = dir.path() / "intact.jpg";
  test::WriteBytes(intact, jpeg);
  int width = 0, height = 0;
  std::vector<uint8_t> expected;
  ASSERT_TRUE(test::DecodeJpeg(intact, width, height, expected));
  const std::string head = jpeg.substr(0, 2), rest = jpeg.substr(2);
  // Damaged entropy data: a restart marker where the file has none.
  std::string scrambled = jpeg;
  scrambled.replace(jpeg.size() / 2, 2, "\xFF\xD3");
  const struct {
    const char* name;
    std::string bytes;
    uint32_t intactLines;  // lines that must match the intact file's
    const char* warning;   // the start of the one warning; nullptr for none
  } cases[] = {
      {"cut in half", jpeg.substr(0, jpeg.size() / 2), 8,
       "the file's data ends before its picture does"},
      {"scan damaged", scrambled, 8, "the file's data ends before its picture does"},
      {"gain map after the end", jpeg + std::string(gainMap.begin(), gainMap.end()), 64, nullptr},
      {"EXIF directory past its end", head + App1(Exif(4000, 6)) + rest, 64,
       "its EXIF metadata is damaged"},
      {"EXIF segment cut short", head + App1(Exif(8, 1) + std::string(6, '\0'), 6) + rest, 64,
       "libjpeg skipped part of the file"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.path() / "odd.jpg";
    test::WriteBytes(path, c.bytes);
    test::FakeHost host;
    TVorel vorel;
    ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, CommandLine())) << c.name;
    ASSERT_EQ(vorel.Width, 64u) << c.name;
    ASSERT_EQ(vorel.Height, 64u) << c.name;
    ASSERT_TRUE(OpenInFile(vorel, path.string(), host)) << c.name;
    for (uint32_t y = 0; y < 64; ++y) {
      ASSERT_EQ(ReadInLine(vorel, y), 64 * 3) << c.name << " line " << y;
      if (y >= c.intactLines) continue;
      for (int i = 0; i < 64 * 3; ++i)
        ASSERT_NEAR(vorel.InBuffer[i], expected[y * 64 * 3 + i], 2) << c.name << " line " << y;
    }
    CloseInFile(vorel);
    EXPECT_TRUE(host.messages.empty()) << c.name << ::testing::PrintToString(host.messages);
    if (c.warning == nullptr) {
      EXPECT_TRUE(host.warnings.empty()) << c.name << ::testing::PrintToString(host.warnings);
    } else {
      ASSERT_EQ(host.warnings.size(), 1u) << c.name << ::testing::PrintToString(host.warnings);
      EXPECT_EQ(host.warnings[0].rfind(c.warning, 0), 0u) << c.name << ": " << host.warnings[0];
    }
  }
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
    // Held whole once turned, its claimed size is refused before any of it is allocated.
    return !CheckInputFile(vorel, path, host, host, CommandLine()) && host.messages.size() == 1 &&
           host.messages[0].find("more than the 1024 MiB allowed") != std::string::npos;
  });
  EXPECT_TRUE(run.passed);
  EXPECT_GE(run.peakMiB, 0);
  EXPECT_LT(run.peakMiB, 256);
}

// Found by fuzzing: files that end right after their scan header, claiming tens of millions
// of pixels turned by their EXIF orientation, so held whole. Where libjpeg meets the end it
// would go on decoding zeros for every line claimed; the lines past the data are background
// instead, neither decoded nor held.
TEST(JpegReader, AFileThatEndsEarlyCostsWhatItHoldsAndTheRestIsBackground) {
  const struct {
    const char* file;
    uint32_t width, height;  // as seen
    long claimedMiB;         // the picture held whole
  } cases[] = {
      {"turned-6-claims-3303x16128-ends-after-its-scan-header.jpg", 16128, 3303, 152},
      {"turned-5-claims-11544x14336-ends-after-its-scan-header.jpg", 14336, 11544, 473},
  };
  const std::array<uint8_t, 3> background{10, 200, 30};
  // What the test program itself holds, against which the files are measured.
  const test::ChildRun idle = test::RunInChild([] { return true; });
  ASSERT_TRUE(idle.passed);
  for (const auto& c : cases) {
    const std::string path = Regression(c.file);
    const test::ChildRun run = test::RunInChild([&] {
      test::FakeHost host;
      TVorel vorel;
      vorel.Background = background;
      if (!CheckInputFile(vorel, path, host, host, CommandLine()) || vorel.Width != c.width ||
          vorel.Height != c.height || !OpenInFile(vorel, path, host))
        return false;
      // Lines the job reads, in order, and the last. The one row of blocks libjpeg took in as
      // it met the end (8 stored lines) is decoded, whatever it holds: a few pixels of every
      // line once turned.
      for (const uint32_t y : {0u, 1u, 16u, 63u, c.height - 1}) {
        if (ReadInLine(vorel, y) != int64_t{c.width} * 3) return false;
        if (c.width - BackgroundPixels(vorel, background) > 16) return false;
      }
      CloseInFile(vorel);
      return host.warnings.size() == 1 &&
             host.warnings[0].rfind("the file's data ends before its picture does", 0) == 0;
    });
    EXPECT_TRUE(run.passed) << c.file;
    // A sanitizer's shadow of the untouched allocation counts too: an eighth of it.
    EXPECT_LT(run.peakMiB - idle.peakMiB, c.claimedMiB / 4) << c.file;
  }
}

// A progressive file cut in its first scan: the rows of blocks that scan reached are shown,
// the rest is background; libjpeg is not left to take in zeros for the rest.
TEST(JpegReader, AProgressiveFileThatEndsInItsFirstScanShowsWhatItHolds) {
  const std::string path = Regression("progressive-512x512-ends-in-its-first-scan.jpg");
  const std::array<uint8_t, 3> background{10, 200, 30};
  test::FakeHost host;
  TVorel vorel;
  vorel.Background = background;
  ASSERT_TRUE(CheckInputFile(vorel, path, host, host, CommandLine()));
  ASSERT_TRUE(OpenInFile(vorel, path, host));
  uint32_t shown = 0, blank = 0;
  for (uint32_t y = 0; y < vorel.Height; ++y) {
    ASSERT_EQ(ReadInLine(vorel, y), int64_t{vorel.Width} * 3) << y;
    const uint32_t pixels = BackgroundPixels(vorel, background);
    if (pixels == vorel.Width)
      ++blank;
    else if (blank == 0)
      ++shown;
    else
      ADD_FAILURE() << "line " << y << " holds data below a blank line";
  }
  CloseInFile(vorel);
  // The file holds about a third of its first scan: 11 of 32 rows of 16 lines.
  EXPECT_EQ(shown, 176u);
  EXPECT_EQ(blank, 512u - 176u);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0].rfind("the file's data ends before its picture does", 0), 0u);
}

// Found by fuzzing: a few hundred bytes claiming 4122 × 65288 progressive pixels (772 MiB of
// coefficients), and one whose first scan a marker ends: refused from the header, at the cost
// of a header.
TEST(JpegReader, AProgressiveFileFarShorterThanItsClaimIsRefusedCheaply) {
  const test::ChildRun idle = test::RunInChild([] { return true; });
  ASSERT_TRUE(idle.passed);
  for (const char* file : {"progressive-claims-4122x65288-in-236-bytes.jpg",
                           "progressive-claims-4122x65288-a-marker-ends-its-first-scan.jpg"}) {
    const std::string path = Regression(file);
    const test::ChildRun run = test::RunInChild([&] {
      test::FakeHost host;
      TVorel vorel;
      return !CheckInputFile(vorel, path, host, host, CommandLine()) && host.messages.size() == 1 &&
             host.messages[0].find("cannot hold the 4211076 blocks it claims") != std::string::npos;
    });
    EXPECT_TRUE(run.passed) << file;
    EXPECT_LT(run.peakMiB - idle.peakMiB, 16) << file;
  }
}

}  // namespace
}  // namespace ardentile
