#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>

#include "engine/RunJob.h"
#include "layouts/JobFiles.h"
#include "raster/Resample.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

class TileLevelsTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings = test::TileJob({}, {});
  TJobResult result;

  // Chooses an input the way the window does; the output goes to dir/out/.
  void Choose(const fs::path& input) {
    settings.Input = input;
    ASSERT_TRUE(CheckInputFile(vorel, input.string(), host, host));
    fs::create_directories(dir.path() / "out");
    settings.Output = dir.folder() + "out/";
  }
  void Use(TViewerLayout layout) { settings.Layout = test::TileJob({}, {}, layout).Layout; }
  void Split() { result = RunJob(settings, vorel, host, {}); }
  // The lower levels the job counted, when there are at most ten: the bars it shows.
  int LevelBarsShown() const {
    int shown = 0;
    for (int bar = 1; bar < kLevelBarCount; ++bar) shown += host.bars[bar].Visible ? 1 : 0;
    return shown;
  }
  void ChooseTiff(uint32_t width, uint32_t height, int channels = 3) {
    const auto path = dir.path() / "photo.tiff";
    test::WriteTestTiff(path, width, height, channels);
    Choose(path);
  }
  fs::path Out(const std::string& relative) const { return dir.path() / "out" / relative; }
  // Size of a JPEG tile, or {0, 0} when it is missing.
  std::pair<int, int> TileSize(const std::string& relative) const {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!test::DecodeJpeg(Out(relative), width, height, rgb)) return {0, 0};
    return {width, height};
  }
  int CountFiles(const std::string& extension) const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out"))
      if (entry.path().extension() == extension) ++count;
    return count;
  }
};

TEST_F(TileLevelsTest, SingleTileImage) {
  ChooseTiff(200, 150);
  Split();
  EXPECT_EQ(host.bars[0].Maximum, 1);
  EXPECT_EQ(LevelBarsShown(), 0);
  EXPECT_TRUE(host.SawStatus("Converting tile to JPG (X=1/1 Y=1/1)"));
  EXPECT_EQ(host.statuses.back(), "Tiling completed. 1 tiles created");
  EXPECT_EQ(TileSize("img/photo_00000_00000_00000.jpg"), std::make_pair(200, 150));
  EXPECT_EQ(CountFiles(".raw"), 0);
  EXPECT_EQ(result.Outcome, TJobOutcome::Completed);
  EXPECT_EQ(result.Tiles, 1u);
  EXPECT_EQ(result.Output, fs::path(dir.folder() + "out/"));
  EXPECT_EQ(result.Page, Out("PanoJS.html"));
  EXPECT_EQ(host.started, 1);
}

TEST_F(TileLevelsTest, EdgeTilesAreCroppedAndTheLastRowUsesTheSecondStatusForm) {
  ChooseTiff(513, 300);
  Split();
  EXPECT_EQ(LevelBarsShown(), 1);
  EXPECT_TRUE(host.SawStatus("Converting X=2 Y=2 to JPG"));
  EXPECT_TRUE(host.SawStatus("Converting tile to JPG (X=3/3 Y=1/2)"));
  EXPECT_EQ(TileSize("img/photo_00000_00002_00000.jpg"), std::make_pair(1, 256));
  EXPECT_EQ(TileSize("img/photo_00000_00002_00001.jpg"), std::make_pair(1, 44));
  EXPECT_EQ(TileSize("img/photo_00001_00000_00000.jpg"), std::make_pair(256, 150));
  EXPECT_EQ(TileSize("img/photo_00001_00001_00000.jpg"), std::make_pair(1, 150));
  // Six tiles and the level below, where the 1-pixel column stays a tile of its own: eight
  // written, where the level table counts seven.
  EXPECT_EQ(host.statuses.back(), "Tiling completed. 8 tiles created");
  EXPECT_EQ(host.bars[0].Position, 6);
  EXPECT_TRUE(host.bars[1].Visible);
  EXPECT_EQ(host.bars[1].Position, host.bars[1].Maximum);
  EXPECT_FALSE(host.bars[2].Visible);
}

TEST_F(TileLevelsTest, ColumnsOfOnePixelStayOnePixelWide) {
  ChooseTiff(257, 600);
  settings.TileSize = 128;
  Split();
  EXPECT_EQ(LevelBarsShown(), 3);
  EXPECT_EQ(TileSize("img/photo_00001_00000_00000.jpg"), std::make_pair(128, 128));
  EXPECT_EQ(TileSize("img/photo_00001_00001_00000.jpg"), std::make_pair(1, 128));
  EXPECT_EQ(TileSize("img/photo_00002_00000_00000.jpg").first, 64);
  EXPECT_EQ(TileSize("img/photo_00002_00001_00000.jpg").first, 0);
}

TEST_F(TileLevelsTest, NineRowsShowTheMissingTenthRow) {
  ChooseTiff(128, 9 * 128);
  settings.TileSize = 128;
  Split();
  EXPECT_TRUE(host.SawStatus("Level 2 - scaling row 9+10/9"));
}

// The settings carry a number, not the window's box: no size asks for the layout's own, and
// a layout that fixes its size takes it whatever it is given.
TEST_F(TileLevelsTest, TheLayoutDecidesAMissingOrFixedTileSize) {
  ChooseTiff(600, 300);
  settings.TileSize = 0;
  Split();
  ASSERT_EQ(result.Outcome, TJobOutcome::Completed);
  EXPECT_EQ(TileSize("img/photo_00000_00000_00000.jpg"), std::make_pair(256, 256));

  fs::remove_all(dir.path() / "out");
  ChooseTiff(600, 300);
  Use(TViewerLayout::Zoomify);
  settings.TileSize = 512;
  Split();
  ASSERT_EQ(result.Outcome, TJobOutcome::Completed);
  EXPECT_EQ(TileSize("img/TileGroup0/2-0-0.jpg"), std::make_pair(256, 256));
  EXPECT_EQ(TileSize("img/TileGroup0/2-2-0.jpg"), std::make_pair(88, 256));
}

TEST_F(TileLevelsTest, RefusedWhenTheInputIsGone) {
  ChooseTiff(50, 50);
  fs::remove(settings.Input);
  Split();
  EXPECT_EQ(host.messages, std::vector<std::string>{"File not found or bad file!"});
  // Not started: the window keeps its status and its controls.
  EXPECT_TRUE(host.statuses.empty());
  EXPECT_EQ(host.started, 0);
  EXPECT_EQ(result.Outcome, TJobOutcome::Refused);
  EXPECT_EQ(result.Reason, "File not found or bad file!");
  EXPECT_FALSE(fs::exists(Out("img")));
}

TEST_F(TileLevelsTest, StopDuringTheCutLeavesStripsAndNoLevels) {
  ChooseTiff(600, 600);
  // Stop while the first tile row is being encoded: after its first tile.
  host.onPump = [&] {
    if (host.SawStatus("Converting tile to JPG (X=1/3 Y=1/3)")) host.stop = true;
  };
  Split();
  EXPECT_TRUE(host.SawStatus("Aborting..."));
  EXPECT_EQ(host.statuses.back(), "Tiling aborted");
  EXPECT_TRUE(fs::exists(Out("img/photo_00000_00000_00000.jpg")));
  // The rest of the first row stays as strips; the second row's strips exist, empty.
  EXPECT_EQ(fs::file_size(Out("img/photo_00000_00001_00000.raw")), 256u * 256 * 3);
  EXPECT_EQ(fs::file_size(Out("img/photo_00000_00002_00000.raw")), 88u * 256 * 3);
  EXPECT_EQ(fs::file_size(Out("img/photo_00000_00000_00001.raw")), 0u);
  EXPECT_FALSE(fs::exists(Out("img/photo_00001_00000_00000.jpg")));
  EXPECT_EQ(host.bars[0].Position, 0);
  EXPECT_EQ(result.Outcome, TJobOutcome::Aborted);
  EXPECT_TRUE(result.Page.empty());
}

TEST_F(TileLevelsTest, StopDuringTheLevelsWritesNoPage) {
  ChooseTiff(1100, 600);
  host.onPump = [&] {
    if (host.SawStatus("Creating scaled images")) host.stop = true;
  };
  Split();
  EXPECT_EQ(host.statuses.back(), "Tiling aborted");
  EXPECT_FALSE(host.SawStatus("Copying PanoJS files"));
  EXPECT_FALSE(fs::exists(Out("PanoJS.html")));
  EXPECT_TRUE(result.Page.empty());
  EXPECT_EQ(result.Outcome, TJobOutcome::Aborted);
}

TEST_F(TileLevelsTest, NoneLayoutCutsOnlyTheFullResolution) {
  ChooseTiff(600, 200);
  Use(TViewerLayout::None);
  Split();
  EXPECT_EQ(host.statuses.back(), "Tiling completed (X = 3 / Y = 1)");
  EXPECT_EQ(CountFiles(".jpg"), 3);
  EXPECT_FALSE(fs::exists(Out("PanoJS.html")));
  EXPECT_TRUE(result.Page.empty());
  EXPECT_TRUE(host.bars[1].Visible);
  EXPECT_EQ(host.bars[1].Position, 0);
}

// Every entry of a zip by its name, read back through libarchive.
std::map<std::string, std::string> ZipEntries(const fs::path& zip) {
  std::map<std::string, std::string> entries;
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  EXPECT_EQ(archive_read_open_filename(reader, zip.c_str(), 1 << 16), ARCHIVE_OK) << zip;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    std::string bytes(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    if (!bytes.empty()) {
      EXPECT_EQ(archive_read_data(reader, bytes.data(), bytes.size()),
                static_cast<la_ssize_t>(bytes.size()));
    }
    EXPECT_TRUE(entries.emplace(archive_entry_pathname(entry), bytes).second)
        << "twice: " << archive_entry_pathname(entry);
  }
  archive_read_free(reader);
  return entries;
}

TEST_F(TileLevelsTest, AZipHoldsTheFilesOfTheFolderForEveryLayout) {
  ChooseTiff(700, 530);
  for (const auto layout : {TViewerLayout::PanoJS, TViewerLayout::Zoomify, TViewerLayout::DeepZoom,
                            TViewerLayout::None}) {
    SCOPED_TRACE(static_cast<int>(layout));
    Use(layout);
    const fs::path folder = dir.path() / ("folder" + std::to_string(static_cast<int>(layout)));
    fs::create_directories(folder);
    settings.Output = folder.string() + "/";
    settings.Container = TContainer::Folder;
    Split();
    ASSERT_EQ(result.Outcome, TJobOutcome::Completed) << result.Reason;
    const fs::path zipped = dir.path() / ("zip" + std::to_string(static_cast<int>(layout)));
    settings.Output = zipped.string() + "/";
    settings.Container = TContainer::Zip;
    Split();
    ASSERT_EQ(result.Outcome, TJobOutcome::Completed) << result.Reason;
    EXPECT_EQ(result.Output, fs::path(zipped.string() + ".zip"));
    EXPECT_TRUE(result.Page.empty());
    EXPECT_EQ(
        host.statuses.back().rfind(
            layout == TViewerLayout::None ? "Tiling completed (X = 3" : "Tiling completed. ", 0),
        0u)
        << host.statuses.back();
    // All but the folder's record of its job: an archive is replaced whole.
    std::map<std::string, std::string> files = test::FilesUnder(folder);
    EXPECT_EQ(files.erase(kJobRecordName), 1u);
    EXPECT_GT(files.size(), 2u);
    EXPECT_TRUE(ZipEntries(zipped.string() + ".zip") == files);
    // Neither the folder the zip is named after nor the work folder beside it stays.
    EXPECT_FALSE(fs::exists(zipped));
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

// A zip is whole or absent: stopped or failed, the job leaves neither it nor its work folder.
TEST_F(TileLevelsTest, AZipJobThatDoesNotCompleteLeavesNothing) {
  ChooseTiff(1100, 600);
  settings.Container = TContainer::Zip;
  for (const char* status :
       {"Exporting row 2/3 (Image lines to process: 344)", "Creating scaled images"}) {
    SCOPED_TRACE(status);
    settings.Output = dir.folder() + "zipped/";
    host.stop = false;
    host.onPump = [&] {
      if (host.SawStatus(status)) host.stop = true;
    };
    Split();
    EXPECT_EQ(result.Outcome, TJobOutcome::Aborted);
    host.statuses.clear();
  }
  // A folder where the zip should go.
  host.onPump = nullptr;
  host.stop = false;
  fs::create_directories(dir.path() / "zipped.zip");
  Split();
  EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("zipped.zip"), std::string::npos) << host.messages[0];
  fs::remove(dir.path() / "zipped.zip");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"out", "photo.tiff"}));
}

TEST_F(TileLevelsTest, PanoJSJobLooksAtTheViewerChoiceAgainAfterTheCut) {
  ChooseTiff(600, 200);
  host.onPump = [&] { host.viewerAfterCut = TViewerLayout::DeepZoom; };
  Split();
  EXPECT_EQ(host.statuses.back(), "Tiling completed (X = 3 / Y = 1)");
  EXPECT_FALSE(fs::exists(Out("img/photo_00001_00000_00000.jpg")));
}

// A read error means the rest of the image is unknown: nothing more is tiled, no level is
// built over the hole, and the job is not reported as completed.
TEST_F(TileLevelsTest, ReadErrorEndsTheJobAsFailed) {
  const auto path = dir.path() / "cut.kro";
  test::WriteTestKro(path, 300, 600, 600);
  Choose(path);
  // Cut short after it was chosen: the second tile row ends after line 400.
  fs::resize_file(path, 20 + 300 * 400 * 4);
  Split();
  EXPECT_EQ(host.messages, std::vector<std::string>{"Read file error"});
  EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
  EXPECT_EQ(TileSize("img/cut_00000_00000_00000.jpg"), std::make_pair(256, 256));
  EXPECT_EQ(TileSize("img/cut_00000_00001_00000.jpg"), std::make_pair(44, 256));
  EXPECT_FALSE(fs::exists(Out("img/cut_00000_00000_00001.jpg")));
  EXPECT_FALSE(host.SawStatus("Creating scaled images"));
  EXPECT_EQ(CountFiles(".jpg"), 2);
  EXPECT_FALSE(fs::exists(Out("PanoJS.html")));
  EXPECT_EQ(host.statuses.back().find("Tiling completed"), std::string::npos);
  EXPECT_TRUE(result.Page.empty());
  // The reader's reason, which the command line shows.
  EXPECT_EQ(result.Reason, host.readFailures.at(0));
}

TEST_F(TileLevelsTest, FourChannelSourceDropsTheFourthSample) {
  ChooseTiff(80, 40, 4);
  Split();
  int width, height;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(test::DecodeJpeg(Out("img/photo_00000_00000_00000.jpg"), width, height, rgb));
  ASSERT_EQ(width, 80);
  for (uint32_t y : {5u, 30u})
    for (uint32_t x : {10u, 70u}) {
      const auto expected = test::TestPixel(x, y);
      const uint8_t* got = &rgb[(y * 80 + x) * 3];
      EXPECT_NEAR(got[0], expected.r, 12);
      EXPECT_NEAR(got[1], expected.g, 12);
      EXPECT_NEAR(got[2], expected.b, 12);
    }
}

TEST_F(TileLevelsTest, DeepZoomLevelsAreHalvedDownToOnePixel) {
  ChooseTiff(300, 200);
  Use(TViewerLayout::DeepZoom);
  Split();
  const std::string root = "ClientBin/GeneratedImages/dzc_output_images/img_files/";
  // Levels are numbered from the smallest: full resolution is the ninth halving up.
  EXPECT_EQ(host.bars[0].FirstLevel, 9);
  EXPECT_EQ(TileSize(root + "9/0_0.jpg"), std::make_pair(256, 200));
  EXPECT_EQ(TileSize(root + "9/1_0.jpg"), std::make_pair(44, 200));
  const std::pair<int, int> sizes[] = {{1, 1},   {1, 1},   {2, 1},   {4, 3},    {9, 6},
                                       {18, 12}, {37, 25}, {75, 50}, {150, 100}};
  for (int level = 0; level <= 8; ++level)
    EXPECT_EQ(TileSize(root + std::to_string(level) + "/0_0.jpg"), sizes[level]) << level;
  EXPECT_EQ(host.statuses.back().rfind("Tiling completed. 11 tiles created", 0), 0u);
}

// The profile the reader kept for the input goes into every tile of every level, carried by
// the job alone: nothing else in the process knows of it.
TEST_F(TileLevelsTest, EveryTileCarriesTheProfileTheInputKeeps) {
  ChooseTiff(300, 200);
  const std::string profile = "a colour profile kept for this input, carried by its job";
  vorel.IccProfile.assign(profile.begin(), profile.end());
  Use(TViewerLayout::DeepZoom);
  Split();
  ASSERT_EQ(result.Outcome, TJobOutcome::Completed);
  int tiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out")) {
    if (entry.path().extension() != ".jpg") continue;
    EXPECT_NE(test::ReadBytes(entry.path()).find(profile), std::string::npos) << entry.path();
    ++tiles;
  }
  EXPECT_EQ(tiles, 11);
}

TEST_F(TileLevelsTest, ZoomifyTilesGoToTheirGroups) {
  ChooseTiff(513, 513);
  Use(TViewerLayout::Zoomify);
  Split();
  EXPECT_EQ(TileSize("img/TileGroup0/1-2-2.jpg"), std::make_pair(1, 1));
  EXPECT_EQ(TileSize("img/TileGroup0/0-1-1.jpg"), std::make_pair(1, 1));
  EXPECT_EQ(CountFiles(".jpg"), 13);
  // The count is the tiles written; the descriptor keeps the level table's sum.
  EXPECT_EQ(host.statuses.back().rfind("Tiling completed. 13 tiles created", 0), 0u);
  EXPECT_EQ(test::ReadBytes(Out("img/ImageProperties.xml")),
            "<IMAGE_PROPERTIES WIDTH=\"513\" HEIGHT=\"513\" NUMTILES=\"10\" NUMIMAGES=\"1\" "
            "VERSION=\"1.8\" TILESIZE=\"256\" />\r\n");
}

TEST_F(TileLevelsTest, TheCountShownIsTheTilesWritten) {
  const struct {
    TViewerLayout layout;
    uint32_t width, height;
    const char* tileSize;
    int tiles;
  } cases[] = {
      {TViewerLayout::PanoJS, 1, 700, "256", 13},
      {TViewerLayout::PanoJS, 100, 2300, "256", 21},
      {TViewerLayout::Zoomify, 100, 2300, "256", 21},
      {TViewerLayout::PanoJS, 1000, 800, "256", 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    fs::remove_all(dir.path() / "out");
    Use(c.layout);
    settings.TileSize = static_cast<uint32_t>(std::stoul(c.tileSize));
    ChooseTiff(c.width, c.height);
    Split();
    EXPECT_EQ(CountFiles(".jpg"), c.tiles);
    EXPECT_EQ(host.statuses.back().rfind(
                  "Tiling completed. " + std::to_string(c.tiles) + " tiles created", 0),
              0u)
        << host.statuses.back();
  }
}

TEST_F(TileLevelsTest, FolderThatCannotBeCreatedEndsTheJobWithItsReason) {
  ChooseTiff(100, 100);
  test::WriteBytes(Out("img"), "a file where the folder should be");
  Split();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find(Out("img").string()), std::string::npos);
  EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
  EXPECT_EQ(test::ReadBytes(Out("img")), "a file where the folder should be");
  EXPECT_EQ(result.Reason, host.messages[0]);
}

// More tile columns than the process may hold files open: the strips are reopened
// for each block, with the same tiles as a result.
TEST_F(TileLevelsTest, ManyColumnsUnderALowOpenFileLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  ChooseTiff(128 * 120 + 5, 130);
  settings.TileSize = 128;
  Use(TViewerLayout::None);
  rlimit low{100, 100};
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) GTEST_SKIP() << "cannot lower the open-file limit";
  Split();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(CountFiles(".jpg"), 121 * 2);
  EXPECT_EQ(CountFiles(".raw"), 0);
  EXPECT_EQ(TileSize("img/photo_00000_00120_00001.jpg"), std::make_pair(5, 2));
  int width, height;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(test::DecodeJpeg(Out("img/photo_00000_00077_00000.jpg"), width, height, rgb));
  EXPECT_NEAR(rgb[(100 * 128 + 64) * 3], test::TestPixel(77 * 128 + 64, 100).r, 12);
}

}  // namespace
}  // namespace ardentile

namespace ardentile {
namespace {

// Every file of a folder tree with its bytes, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    files[relative] = entry.is_directory() ? "<folder>" : test::ReadBytes(entry.path());
  }
  return files;
}

// Runs one job on the image with the given worker count, optionally pressing Stop at the
// n-th pump, and returns what it left on disk.
std::map<std::string, std::string> RunWithThreads(const fs::path& image, TViewerLayout layout,
                                                  int threads, int stopAtPump) {
  test::TempDir out;
  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings = test::TileJob(image, out.folder(), layout);
  settings.Threads = threads;
  settings.Filter = Lanczos;
  host.onPump = [&] {
    if (host.pumps == stopAtPump) host.stop = true;
  };
  EXPECT_TRUE(CheckInputFile(vorel, image.string(), host, host));
  const TJobOutcome outcome = RunJob(settings, vorel, host, {}).Outcome;
  EXPECT_TRUE(outcome == TJobOutcome::Completed ||
              (stopAtPump >= 0 && outcome == TJobOutcome::Aborted));
  return Snapshot(out.path());
}

TEST(ParallelJob, WritesTheSameFilesAsTheSequentialOne) {
  test::TempDir dir;
  const auto image = dir.path() / "photo.tif";
  test::WriteTestTiff(image, 1300, 700);
  for (const auto layout :
       {TViewerLayout::PanoJS, TViewerLayout::Zoomify, TViewerLayout::DeepZoom}) {
    // Stops in the cut (pump 5), in the levels (pump 760) and none at all.
    for (const int stopAt : {5, 760, -1}) {
      const auto sequential = RunWithThreads(image, layout, 1, stopAt);
      const auto parallel = RunWithThreads(image, layout, 3, stopAt);
      EXPECT_EQ(sequential.size(), parallel.size());
      EXPECT_TRUE(sequential == parallel)
          << "layout " << static_cast<int>(layout) << " stop " << stopAt;
    }
  }
}

}  // namespace
}  // namespace ardentile
