// Whole-slide inputs, on slides in Aperio's layout written with libtiff: level 0 comes out
// whole across the bands and the runs of columns it is read in, a plain tiled TIFF stays with
// the TIFF reader, a damaged slide is refused, and the slide's properties lie beside the
// descriptor as one of the job's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "engine/JobFolder.h"
#include "engine/RunJob.h"
#include "layouts/SourceProperties.h"
#include "source/InputCheck.h"
#include "tests/AperioSlide.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

std::array<uint8_t, 3> Gradient(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x * 255 / 2099), static_cast<uint8_t>(y * 255 / 1099),
          static_cast<uint8_t>(255 - (x + y) * 255 / 3198)};
}

TInputPolicy CommandLine() {
  TInputPolicy policy;
  policy.AnyFormat = true;
  return policy;
}

// A slide wider than two runs of columns (1024) and taller than one band: 2100 × 1100 with
// tiles of 64 has bands of 960 lines.
test::TAperioSlide WideSlide() {
  test::TAperioSlide slide;
  slide.Width = 2100;
  slide.Height = 1100;
  slide.Pixel = Gradient;
  return slide;
}

TEST(SlideReader, EveryLineOfLevelZeroComesThroughTheBands) {
  InstallTiffHandlers();
  test::TempDir dir;
  for (const bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "JPEG tiles" : "uncompressed tiles");
    // A slide is known by its content, whatever its name.
    const fs::path path = dir.path() / (jpeg ? "slide.tif" : "slide.svs");
    test::TAperioSlide slide = WideSlide();
    slide.Jpeg = jpeg;
    ASSERT_TRUE(test::WriteAperioSlide(path.string(), slide));
    test::FakeHost host;
    TVorel vorel;
    ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, CommandLine()))
        << ::testing::PrintToString(host.messages);
    ASSERT_EQ(vorel.Kind, fkDecoded);
    ASSERT_EQ(vorel.Width, 2100u);
    ASSERT_EQ(vorel.Height, 1100u);
    ASSERT_TRUE(OpenInFile(vorel, path.string(), host));
    int worst = 0;
    for (uint32_t y = 0; y < vorel.Height; ++y) {
      ASSERT_EQ(ReadInLine(vorel, y), vorel.LineSize) << "line " << y << ": " << vorel.ReadFailure;
      for (uint32_t x = 0; x < vorel.Width; ++x) {
        const auto want = Gradient(x, y);
        for (uint32_t c = 0; c < 3; ++c)
          worst =
              std::max(worst, std::abs(int(vorel.InBuffer[std::size_t{x} * 3 + c]) - int(want[c])));
      }
    }
    CloseInFile(vorel);
    EXPECT_LE(worst, jpeg ? 6 : 0);
  }
}

// The reader decodes on as many threads as it is given, the job's own count: one keeps every
// band on the thread that asks for its lines.
TEST(SlideReader, ReadsOnTheThreadsItIsGiven) {
  InstallTiffHandlers();
  test::TempDir dir;
  const fs::path path = dir.path() / "slide.svs";
  test::TAperioSlide slide = WideSlide();
  slide.Jpeg = true;
  ASSERT_TRUE(test::WriteAperioSlide(path.string(), slide));
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    test::FakeHost host;
    TVorel vorel;
    ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, CommandLine()));
    vorel.Threads = threads;
    const std::size_t before = test::ThreadsNow();
    std::size_t most = 0;
    {
      const test::ThreadPeak peak;
      ASSERT_TRUE(OpenInFile(vorel, path.string(), host));
      for (uint32_t y = 0; y < vorel.Height; ++y) ASSERT_EQ(ReadInLine(vorel, y), vorel.LineSize);
      CloseInFile(vorel);
      most = peak.Most();
    }
    // The threads of a band live only while it is read: the watch may miss them, never count
    // more than there were.
    if (threads == 1)
      EXPECT_EQ(most, before);
    else
      EXPECT_LE(most, before + threads);
  }

  // A job is given its own count: one thread reads and tiles the slide alone.
  TJobSettings settings;
  settings.Input = path;
  settings.Output = dir.path() / "out";
  settings.AssetFolder = ARDENTILE_BINARY_DIR;
  settings.Threads = 1;
  test::FakeHost host;
  TVorel vorel;
  ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, CommandLine()));
  const std::size_t before = test::ThreadsNow();
  const test::ThreadPeak peak;
  ASSERT_EQ(RunJob(settings, vorel, host, {}).Outcome, TJobOutcome::Completed);
  EXPECT_EQ(peak.Most(), before);
}

TEST(SlideReader, APlainTiledTiffStaysWithTheTiffReaderAndADamagedSlideIsRefused) {
  InstallTiffHandlers();
  test::TempDir dir;
  const fs::path plain = dir.path() / "plain.svs";
  test::WriteTestTiff(plain, 40, 30, 3, true);
  test::FakeHost host;
  TVorel vorel;
  ASSERT_TRUE(CheckInputFile(vorel, plain.string(), host, host, CommandLine()));
  EXPECT_EQ(vorel.Kind, fkTiff);

  test::TAperioSlide slide = WideSlide();
  slide.Jpeg = true;
  const fs::path whole = dir.path() / "whole.svs";
  ASSERT_TRUE(test::WriteAperioSlide(whole.string(), slide));
  const std::string bytes = test::ReadBytes(whole);
  // Cut, its directories (at the end) gone: no longer a slide, nor any image.
  const fs::path cut = dir.path() / "cut.svs";
  test::WriteBytes(cut, bytes.substr(0, bytes.size() / 2));
  test::FakeHost refusing;
  EXPECT_FALSE(CheckInputFile(vorel, cut.string(), refusing, refusing, CommandLine()));
  EXPECT_EQ(refusing.messages.size(), 1u);
  // Tiles of level 0 overwritten: the slide opens, and its reading stops with OpenSlide's
  // reason at the first band that holds them.
  std::string garbled = bytes;
  for (std::size_t i = bytes.size() / 10; i < bytes.size() / 5; ++i) garbled[i] = '\x5A';
  const fs::path damaged = dir.path() / "damaged.svs";
  test::WriteBytes(damaged, garbled);
  ASSERT_TRUE(CheckInputFile(vorel, damaged.string(), host, host, CommandLine()));
  ASSERT_TRUE(OpenInFile(vorel, damaged.string(), host));
  uint32_t y = 0;
  while (y < vorel.Height && ReadInLine(vorel, y) == vorel.LineSize) ++y;
  EXPECT_LT(y, vorel.Height);
  EXPECT_FALSE(vorel.ReadFailure.empty());
  EXPECT_EQ(ReadInLine(vorel, vorel.Height - 1), 0);
  CloseInFile(vorel);

  // A tile that claims gigabytes of a file of kilobytes: OpenSlide would allocate the claim
  // before reading the tile, and end the process when it cannot. Refused from its directory.
  const fs::path claims = fs::path(ARDENTILE_SOURCE_DIR) / "tests/fuzz/regressions/slide" /
                          "tile-claims-2452111880-bytes.svs";
  test::FakeHost claimed;
  EXPECT_FALSE(CheckInputFile(vorel, claims.string(), claimed, claimed, CommandLine()));
  ASSERT_EQ(claimed.messages.size(), 1u);
  EXPECT_NE(claimed.messages[0].find("bytes, more than the file holds"), std::string::npos)
      << claimed.messages[0];
}

// Rewrites the size the first page of a little-endian TIFF claims, as a crafted file would.
void ClaimSize(const fs::path& path, uint32_t width, uint32_t height) {
  std::string bytes = test::ReadBytes(path);
  const auto get = [&](std::size_t at, int count) {
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  const auto put = [&](std::size_t at, uint32_t v, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  ASSERT_EQ(bytes.substr(0, 2), "II");
  const std::size_t directory = get(4, 4);
  for (uint32_t entry = 0, count = get(directory, 2); entry < count; ++entry) {
    const std::size_t at = directory + 2 + 12 * entry;
    const uint32_t tag = get(at, 2);
    if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) continue;
    put(at + 2, TIFF_LONG, 2);
    put(at + 8, tag == TIFFTAG_IMAGEWIDTH ? width : height, 4);
  }
  test::WriteBytes(path, bytes);
}

// A slide of a few kilobytes that claims 200000 × 200000 pixels: OpenSlide would show its
// missing tiles as transparent and read the whole of it, in bands of hundreds of MiB. It is
// refused from its directory, and costs no memory to speak of.
TEST(SlideReader, ATinySlideClaimingAHugeSizeIsRefusedFromItsDirectory) {
  InstallTiffHandlers();
  test::TempDir dir;
  test::TAperioSlide slide;
  slide.Width = slide.Height = 256;
  // Tiles of a real slide's size: libtiff itself refuses 10^7 tiles of 64 in a directory
  // that lists a handful.
  slide.Tile = 256;
  slide.Jpeg = true;
  slide.Pixel = Gradient;
  const fs::path path = dir.path() / "claims.svs";
  ASSERT_TRUE(test::WriteAperioSlide(path.string(), slide));
  ClaimSize(path, 200000, 200000);
  ASSERT_LT(fs::file_size(path), 20000u);
  test::FakeHost host;
  const test::ChildRun idle = test::RunInChild([] { return true; });
  const test::ChildRun child = test::RunInChild([&] {
    TVorel vorel;
    if (!CheckInputFile(vorel, path.string(), host, host, CommandLine())) return true;
    if (!OpenInFile(vorel, path.string(), host)) return true;
    for (uint32_t y = 0; y < 300 && ReadInLine(vorel, y) == vorel.LineSize; ++y) {
    }
    return false;
  });
  EXPECT_TRUE(child.passed) << "read as a slide";
  EXPECT_GE(idle.peakMiB, 0);
  EXPECT_LT(child.peakMiB - idle.peakMiB, 32);
  TVorel vorel;
  EXPECT_FALSE(CheckInputFile(vorel, path.string(), host, host, CommandLine()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("claims 200000 × 200000 pixels"), std::string::npos)
      << host.messages[0];
}

TEST(SlideReader, TheSlidesPropertiesLieBesideTheDescriptorAsOneOfTheJobsFiles) {
  InstallTiffHandlers();
  test::TempDir dir;
  test::TAperioSlide slide;
  slide.Width = 90;
  slide.Height = 70;
  slide.Pixel = Gradient;
  const fs::path input = dir.path() / "tissue.svs";
  ASSERT_TRUE(test::WriteAperioSlide(input.string(), slide));
  TJobSettings settings;
  settings.Input = input;
  settings.Output = dir.path() / "out";
  settings.AssetFolder = ARDENTILE_BINARY_DIR;
  settings.Threads = 2;
  const auto run = [&] {
    test::FakeHost host;
    TVorel vorel;
    if (!CheckInputFile(vorel, settings.Input.string(), host, host, CommandLine())) return false;
    return RunJob(settings, vorel, host, {}).Outcome == TJobOutcome::Completed;
  };
  ASSERT_TRUE(run());
  const std::string properties = test::ReadBytes(settings.Output / "tissue.properties.json");
  for (const char* member :
       {"\"openslide.vendor\": \"aperio\"", "\"openslide.mpp-x\": \"0.499", "\"openslide.mpp-y\"",
        "\"openslide.objective-power\": \"20\"", "\"aperio.AppMag\": \"20\""})
    EXPECT_NE(properties.find(member), std::string::npos) << member << " in " << properties;
  const auto record = ReadJobRecord((settings.Output / "").string());
  ASSERT_TRUE(record);
  const auto files = RecordedJobFiles(*record, ARDENTILE_BINARY_DIR);
  ASSERT_TRUE(files);
  std::set<std::string> named;
  files->ForEachFile([&](const std::string& path) { named.insert(path); });
  std::set<std::string> written;
  for (const auto& [path, bytes] : test::FilesUnder(settings.Output)) written.insert(path);
  EXPECT_EQ(named, written);

  // A job of a plain image into the same folder takes the earlier job's properties away.
  settings.Input = dir.path() / "tissue.tif";
  test::WriteTestTiff(settings.Input, 90, 70);
  ASSERT_TRUE(run());
  EXPECT_FALSE(fs::exists(settings.Output / "tissue.properties.json"));
}

}  // namespace
}  // namespace ardentile
