#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "engine/JobState.h"
#include "engine/OutputLock.h"
#include "engine/RunJob.h"
#include "engine/StoppedJob.h"
#include "layouts/Layout.h"
#include "raster/TileFormat.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 301;
constexpr uint32_t kHeight = 203;

struct TJobRun {
  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings;

  explicit TJobRun(const char* layout, const char* format = "jpeg") {
    settings.Input = dir.path() / "photo.tif";
    settings.Output = dir.path() / "out";
    settings.Layout = layout;
    settings.Format = format;
    settings.Threads = 2;
    test::WriteTestTiff(settings.Input, kWidth, kHeight);
    EXPECT_TRUE(CheckInputFile(vorel, settings.Input.string(), host, host));
  }
  TJobPart part;
  TJobOutcome Run(const std::function<void()>& onPump = {}) {
    settings.AssetFolder = dir.path();  // no viewer archives here
    host.onPump = onPump;
    host.stop = false;
    return RunJob(settings, vorel, host, part).Outcome;
  }
};

// A level put together from its tile files, RGB.
std::vector<uint8_t> Assemble(const TPyramidPlan& plan, const TPixelLayout& layout,
                              std::size_t index, const fs::path& root) {
  const TLevelPlan& level = plan.Levels[index];
  const TTileFormat& format = *FindTileFormat(plan.Settings.Format);
  std::vector<uint8_t> rgb(std::size_t{level.Width} * level.Height * 3);
  for (uint32_t row = 0; row < level.Rows; ++row)
    for (uint32_t column = 0; column < level.Columns; ++column) {
      const TTileBox box = TileBox(plan, level, column, row);
      for (const std::string& path : layout.TilePaths(plan, level, column, row)) {
        const std::string bytes = test::ReadBytes(root / path);
        EXPECT_FALSE(bytes.empty()) << path;
        if (bytes.empty()) continue;
        const TDecodedTile tile =
            format.Decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        EXPECT_EQ(tile.Width, plan.Padded ? plan.TileSize : box.Width) << path;
        EXPECT_EQ(tile.Height, plan.Padded ? plan.TileSize : box.Height) << path;
        for (uint32_t y = 0; y < box.Height; ++y)
          for (uint32_t x = 0; x < box.Width; ++x)
            for (int c = 0; c < 3; ++c)
              rgb[((std::size_t{box.Y} + y) * level.Width + box.X + x) * 3 + c] =
                  tile.Rgba[(std::size_t{y} * tile.Width + x) * 4 + c];
      }
    }
  return rgb;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<double>& b) {
  double error = 0;
  for (std::size_t i = 0; i < a.size(); ++i) error += (a[i] - b[i]) * (a[i] - b[i]);
  error /= static_cast<double>(a.size());
  return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

// Each visible level bar ends full, the tiles of a stopped run counted too.
void ExpectEveryBarFull(const TJobRun& run) {
  for (const TLevelBar& bar : run.host.bars)
    EXPECT_TRUE(!bar.Visible || bar.Position == bar.Maximum)
        << bar.FirstLevel << ": " << bar.Position << " of " << bar.Maximum;
}

// The folder holds what one whole run's does; only the records differ, as they name the
// inputs of other times.
void ExpectTheFilesOfOneRun(const TJobRun& run, const TJobRun& whole) {
  auto files = test::FilesUnder(run.settings.Output);
  auto wanted = test::FilesUnder(whole.settings.Output);
  EXPECT_EQ(files.erase(kJobRecordName), 1u);
  wanted.erase(kJobRecordName);
  EXPECT_TRUE(files == wanted);
}

// The source, and its half by averaging pairs: close to any good filter on a smooth image.
std::vector<double> SourceLevel(int level) {
  const uint32_t width = level == 0 ? kWidth : (kWidth + 1) / 2;
  const uint32_t height = level == 0 ? kHeight : (kHeight + 1) / 2;
  std::vector<double> rgb;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const auto value = [&](uint32_t sx, uint32_t sy) {
          const test::Rgb p = test::TestPixel(std::min(sx, kWidth - 1), std::min(sy, kHeight - 1));
          return double(c == 0 ? p.r : c == 1 ? p.g : p.b);
        };
        rgb.push_back(level == 0 ? value(x, y)
                                 : (value(2 * x, 2 * y) + value(2 * x + 1, 2 * y) +
                                    value(2 * x, 2 * y + 1) + value(2 * x + 1, 2 * y + 1)) /
                                       4);
      }
  return rgb;
}

TEST(PixelLevels, EveryLayoutAndFormatKeepsTheImage) {
  const auto full = SourceLevel(0);
  const auto half = SourceLevel(1);
  for (const char* layoutName : {"dzi", "iiif", "xyz"})
    for (const char* formatName : {"jpeg", "webp", "png", "avif"}) {
      SCOPED_TRACE(std::string(layoutName) + " " + formatName);
      TJobRun run(layoutName, formatName);
      run.settings.TileSize = std::string(layoutName) == "xyz" ? 0 : 128;
      ASSERT_EQ(run.Run(), TJobOutcome::Completed) << run.host.statuses.back();
      const TPixelLayout& layout = *FindPixelLayout(layoutName);
      const TPyramidPlan plan = layout.Plan(kWidth, kHeight, run.settings);
      const double floor = std::string(formatName) == "png" ? 60 : 30;
      EXPECT_GT(Psnr(Assemble(plan, layout, 0, run.settings.Output), full), floor);
      // The half level, against a plain average of pairs (a different filter, hence lower).
      EXPECT_GT(Psnr(Assemble(plan, layout, 1, run.settings.Output), half), 28);
      // Nothing but the tiles, the descriptor, the data script and the job's record; no
      // temporaries.
      std::size_t files = 0;
      for (const auto& entry : fs::recursive_directory_iterator(run.settings.Output))
        if (entry.is_regular_file()) {
          ++files;
          if (entry.path().filename() != kJobRecordName) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
          }
        }
      std::size_t expected = 0;
      for (const TLevelPlan& level : plan.Levels)
        for (uint32_t r = 0; r < level.Rows; ++r)
          for (uint32_t c = 0; c < level.Columns; ++c)
            expected += layout.TilePaths(plan, level, c, r).size();
      expected += layout.WholePaths(plan).size();
      expected += std::string(layoutName) == "xyz" ? 2 : 3;
      EXPECT_EQ(files, expected);
      EXPECT_EQ(run.host.messages.size(), 1u);  // the missing viewer archive
    }
}

std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
  return files;
}

// The tile files of the plan's levels that are in the folder.
uint64_t TileFilesIn(const TPyramidPlan& plan, const TPixelLayout& layout, const fs::path& root) {
  uint64_t files = 0;
  for (const TLevelPlan& level : plan.Levels)
    for (uint32_t r = 0; r < level.Rows; ++r)
      for (uint32_t c = 0; c < level.Columns; ++c)
        for (const std::string& path : layout.TilePaths(plan, level, c, r))
          files += fs::exists(root / path) ? 1 : 0;
  return files;
}

// What the job says it made and what its bars show are the files it wrote: a tile the
// layout names nowhere (beside a centred image) is neither, a blank one left out moves its
// bar and is told apart.
TEST(PixelLevels, TheCountAndTheBarsAreTheFilesWritten) {
  const struct {
    const char* Layout;
    bool Centre;
    int SkipBlanks;
    const char* Zoom;  // the levels above it made but not written
  } cases[] = {{"google", true, -1, ""},
               {"google", true, 255, ""},
               {"dzi", false, 255, ""},
               {"xyz", false, -1, "0-0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Layout) + (c.Centre ? " centred" : "") + " skipping " +
                 std::to_string(c.SkipBlanks) + " zooms " + c.Zoom);
    TJobRun run(c.Layout, "png");
    run.settings.TileSize = std::string(c.Layout) == "xyz" ? 0 : 32;
    if (c.Centre) run.settings.LayoutValues["centre"] = "1";
    if (*c.Zoom != 0) run.settings.LayoutValues["zoom"] = c.Zoom;
    run.settings.SkipBlanks = c.SkipBlanks;
    ASSERT_EQ(run.Run(), TJobOutcome::Completed) << run.host.statuses.back();
    const TPixelLayout& layout = *FindPixelLayout(c.Layout);
    const TPyramidPlan plan = layout.Plan(kWidth, kHeight, run.settings);
    uint64_t named = 0;
    for (const TLevelPlan& level : plan.Levels)
      for (uint32_t r = 0; r < level.Rows; ++r)
        for (uint32_t col = 0; col < level.Columns; ++col)
          named += layout.TilePaths(plan, level, col, r).empty() ? 0 : 1;
    const uint64_t files = TileFilesIn(plan, layout, run.settings.Output);
    // Every pixel lies within 255 of the background: every named tile is left out.
    EXPECT_EQ(files, c.SkipBlanks < 0 ? named : 0u);
    const uint64_t wholes = layout.WholePaths(plan).empty() ? 0 : 1;
    EXPECT_EQ(run.host.statuses.back(),
              "Tiling completed. " + std::to_string(files + wholes) + " tiles created" +
                  (c.SkipBlanks < 0 ? "" : ", " + std::to_string(named) + " blank ones left out"));
    int64_t barred = 0;
    for (const TLevelBar& bar : run.host.bars) {
      EXPECT_TRUE(!bar.Visible || bar.Position == bar.Maximum)
          << bar.FirstLevel << ": " << bar.Position << " of " << bar.Maximum;
      if (bar.Visible) barred += bar.Maximum;
    }
    EXPECT_EQ(barred, static_cast<int64_t>(named));
  }
}

TEST(PixelLevels, AZipHoldsTheFilesOfTheFolder) {
  TJobRun folder("iiif");
  ASSERT_EQ(folder.Run(), TJobOutcome::Completed);
  TJobRun zip("iiif");
  zip.settings.Container = TContainer::Zip;
  ASSERT_EQ(zip.Run(), TJobOutcome::Completed);
  const fs::path archive = zip.dir.path() / "out.zip";
  ASSERT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(zip.settings.Output));
  const std::string check = test::RunCommand("unzip -tq '" + archive.string() + "' 2>&1");
  EXPECT_NE(check.find("exit 0"), std::string::npos) << check;
  const fs::path unpacked = zip.dir.path() / "unpacked";
  test::RunCommand("unzip -q '" + archive.string() + "' -d '" + unpacked.string() + "'");
  // All but the folder's record of its job: an archive is replaced whole.
  std::set<std::string> folderFiles = FilesUnder(folder.settings.Output);
  EXPECT_EQ(folderFiles.erase(kJobRecordName), 1u);
  EXPECT_EQ(FilesUnder(unpacked), folderFiles);
  EXPECT_EQ(test::ReadBytes(unpacked / "info.json"),
            test::ReadBytes(folder.settings.Output / "info.json"));
}

TEST(PixelLevels, StopWindsDownWithoutTheDescriptor) {
  for (const TContainer container : {TContainer::Folder, TContainer::Zip}) {
    TJobRun run("dzi");
    run.settings.Container = container;
    run.settings.TileSize = 64;
    int pumps = 0;
    EXPECT_EQ(run.Run([&] {
      if (++pumps == 5) run.host.stop = true;
    }),
              TJobOutcome::Aborted);
    EXPECT_EQ(run.host.statuses.back(), "Tiling aborted");
    EXPECT_TRUE(run.host.SawStatus("Aborting..."));
    EXPECT_FALSE(fs::exists(run.settings.Output / "photo.dzi"));
    EXPECT_FALSE(fs::exists(run.dir.path() / "out.zip"));
    for (const auto& entry : fs::directory_iterator(run.dir.path()))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    EXPECT_EQ(run.host.started, 1);
  }
}

// Stopped part way and continued, its states taken by the workers while the job's thread
// reads on, or by that thread alone: the folder ends as one uninterrupted run leaves it.
TEST(PixelLevels, AStoppedJobContinuedEqualsOneRun) {
  TJobRun whole("dzi");
  whole.settings.TileSize = 32;
  ASSERT_EQ(whole.Run(), TJobOutcome::Completed);
  for (const int threads : {2, 1}) {
    SCOPED_TRACE(threads);
    TJobRun run("dzi");
    run.settings.TileSize = 32;
    run.settings.Threads = threads;
    int pumps = 0;
    ASSERT_EQ(run.Run([&] {
      if (++pumps == 8) run.host.stop = true;
    }),
              TJobOutcome::Aborted);
    ASSERT_TRUE(fs::exists(run.settings.Output / kJobStateName));
    run.part.Resume = true;
    run.host.statuses.clear();
    ASSERT_EQ(run.Run(), TJobOutcome::Completed)
        << (run.host.messages.empty() ? "" : run.host.messages.back());
    EXPECT_FALSE(run.host.SawStatus("Reading line 1/203"));
    ExpectEveryBarFull(run);
    ExpectTheFilesOfOneRun(run, whole);
  }
}

// A centred google image lies in the middle of its square canvas, every pixel as read, the
// tiles around it background and those that miss it absent; a stopped run continued ends
// as one run does.
TEST(PixelLevels, ACentredImageLiesInTheMiddleOfItsCanvasAndContinuesAsOneRun) {
  const auto centred = [](TJobRun& run) {
    run.settings.TileSize = 32;
    run.settings.LayoutValues["centre"] = "1";
  };
  TJobRun whole("google", "png");
  centred(whole);
  ASSERT_EQ(whole.Run(), TJobOutcome::Completed) << whole.host.statuses.back();
  const TPixelLayout& layout = *FindPixelLayout("google");
  const TPyramidPlan plan = layout.Plan(kWidth, kHeight, whole.settings);
  // 301 needs 10 tiles of 32: a square of 16, 512 pixels a side.
  ASSERT_EQ(plan.Levels[0].Width, 512u);
  ASSERT_EQ(plan.ImageX, (512u - kWidth) / 2);
  ASSERT_EQ(plan.ImageY, (512u - kHeight) / 2);
  const std::vector<uint8_t> canvas = Assemble(plan, layout, 0, whole.settings.Output);
  using TRgb = std::array<uint8_t, 3>;
  const auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &canvas[(std::size_t{y} * 512 + x) * 3];
    return TRgb{p[0], p[1], p[2]};
  };
  for (uint32_t y = 0; y < kHeight; y += 7)
    for (uint32_t x = 0; x < kWidth; x += 5) {
      const test::Rgb read = test::TestPixel(x, y);
      ASSERT_EQ(at(plan.ImageX + x, plan.ImageY + y), (TRgb{read.r, read.g, read.b}))
          << x << "," << y;
    }
  // Beside the image, in a tile that holds some of it.
  EXPECT_EQ(at(plan.ImageX - 1, plan.ImageY), (TRgb{255, 255, 255}));
  EXPECT_EQ(at(plan.ImageX, plan.ImageY + kHeight), (TRgb{255, 255, 255}));
  EXPECT_FALSE(fs::exists(whole.settings.Output / "4/0/0.png"));
  EXPECT_TRUE(fs::exists(whole.settings.Output / "4/4/3.png"));

  const uint64_t tiles = TileFilesIn(plan, layout, whole.settings.Output);
  ASSERT_EQ(whole.host.statuses.back(),
            "Tiling completed. " + std::to_string(tiles) + " tiles created");

  TJobRun run("google", "png");
  centred(run);
  int pumps = 0;
  ASSERT_EQ(run.Run([&] {
    if (++pumps == 30) run.host.stop = true;
  }),
            TJobOutcome::Aborted);
  ASSERT_TRUE(fs::exists(run.settings.Output / kJobStateName));
  // The files the state counts are there; those written after it are there too.
  const std::optional<TStoppedJob> stopped = FindStoppedJob(run.settings, run.vorel);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->Tiles, tiles);
  EXPECT_GT(stopped->TilesWritten, 0u);
  EXPECT_LE(stopped->TilesWritten, TileFilesIn(plan, layout, run.settings.Output));
  run.part.Resume = true;
  ASSERT_EQ(run.Run(), TJobOutcome::Completed)
      << (run.host.messages.empty() ? "" : run.host.messages.back());
  EXPECT_EQ(run.host.statuses.back(), whole.host.statuses.back());
  ExpectEveryBarFull(run);
  ExpectTheFilesOfOneRun(run, whole);
}

// Every file of the folder but the record, which names the input's time.
std::map<std::string, std::string> PyramidFiles(const fs::path& root) {
  auto files = test::FilesUnder(root);
  files.erase(kJobRecordName);
  return files;
}

void FlipByte(const fs::path& path, std::size_t at) {
  std::string bytes = test::ReadBytes(path);
  ASSERT_LT(at, bytes.size());
  bytes[at] ^= 0x20;
  test::WriteBytes(path, bytes);
}

// What an interrupted job leaves may have been damaged since, or lost at a power cut (tiles
// are not synced before the state that counts them): the job then starts over and still
// ends as one run.
TEST(PixelLevels, AResumeTrustsNothingItCannotCheck) {
  TJobRun whole("dzi");
  whole.settings.TileSize = 32;
  ASSERT_EQ(whole.Run(), TJobOutcome::Completed);
  const TPixelLayout& layout = *FindPixelLayout("dzi");
  const TPyramidPlan plan = layout.Plan(kWidth, kHeight, whole.settings);
  const std::string firstTile = layout.TilePaths(plan, plan.Levels[0], 0, 0).front();
  const struct {
    const char* kind;
    std::function<void(const fs::path& out)> damage;
    const char* why;
  } cases[] = {
      {"a byte of the state flipped",
       [](const fs::path& out) {
         FlipByte(out / kJobStateName, fs::file_size(out / kJobStateName) / 2);
       },
       "checksum"},
      {"the state grown to 20 GiB",
       [](const fs::path& out) { fs::resize_file(out / kJobStateName, uint64_t{20} << 30); },
       "size"},
      {"a FIFO for the state",
       [](const fs::path& out) {
         fs::remove(out / kJobStateName);
         ASSERT_EQ(::mkfifo((out / kJobStateName).c_str(), 0600), 0);
       },
       "not a regular file"},
      {"a tile it counts removed", [&](const fs::path& out) { fs::remove(out / firstTile); },
       "missing or cut short"},
      {"a tile it counts cut short",
       [&](const fs::path& out) { fs::resize_file(out / firstTile, 100); }, "missing or cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TJobRun run("dzi");
    run.settings.TileSize = 32;
    // Stopped once the saved state counts a tile: it is written after the tiles it counts,
    // and the first tile it counts is the first one cut. The state taken at the first line
    // counts none, and a stop at a fixed line may come while a later one still waits for its
    // tiles: a damaged tile would then go unnoticed. On one thread each tile is written as
    // the next is cut, so such a state comes early in the run whatever the machine's load.
    run.settings.Threads = 1;
    const fs::path out = run.settings.Output;
    ASSERT_EQ(run.Run([&] {
      const TStateReading saved = ReadState((out / kJobStateName).string(),
                                            test::ReadBytes(out / kJobRecordName), UINT64_MAX);
      if (saved.State && saved.State->Marks.Tiles > 0) run.host.stop = true;
    }),
              TJobOutcome::Aborted);
    ASSERT_TRUE(fs::exists(out / firstTile));
    c.damage(run.settings.Output);
    run.part.Resume = true;
    run.host.statuses.clear();
    ASSERT_EQ(run.Run(), TJobOutcome::Completed);
    // Besides the note on the viewer archive, missing here.
    ASSERT_EQ(run.host.messages.size(), 2u);
    const std::string& note = run.host.messages[0];
    EXPECT_EQ(note.rfind("The saved state " + (run.settings.Output / kJobStateName).string() +
                             " is not used (",
                         0),
              0u)
        << note;
    EXPECT_NE(note.find(c.why), std::string::npos) << note;
    EXPECT_TRUE(run.host.SawStatus("Reading line 1/203"));
    EXPECT_TRUE(PyramidFiles(run.settings.Output) == PyramidFiles(whole.settings.Output));
  }
}

// Shards write their lines with their job's record and a checksum; a shard stopped and
// continued goes on with both, and lines damaged before the merge are named and refused.
TEST(PixelLevels, ShardsAndTheirMergeEqualOneRun) {
  TJobRun whole("dzi");
  whole.settings.TileSize = 32;
  ASSERT_EQ(whole.Run(), TJobOutcome::Completed);
  TJobRun run("dzi");
  run.settings.TileSize = 32;
  const auto part = [&](TJobPart value) {
    run.part = value;
    run.host.messages.clear();
    run.host.statuses.clear();
  };
  part({false, 1, 2, false});
  int pumps = 0;
  ASSERT_EQ(run.Run([&] {
    if (++pumps == 5) run.host.stop = true;
  }),
            TJobOutcome::Aborted);
  part({true, 1, 2, false});
  ASSERT_EQ(run.Run(), TJobOutcome::Completed);
  EXPECT_TRUE(run.host.messages.empty());
  EXPECT_FALSE(run.host.SawStatus("Reading line 1/203"));
  part({false, 2, 2, false});
  ASSERT_EQ(run.Run(), TJobOutcome::Completed);
  const fs::path lines = run.settings.Output / (ShardMarkName(2, 2) + kShardLinesSuffix);
  FlipByte(lines, fs::file_size(lines) - 40);
  part({false, 0, 2, true});
  ASSERT_EQ(run.Run(), TJobOutcome::Failed);
  ASSERT_EQ(run.host.messages.size(), 1u);
  EXPECT_EQ(run.host.messages[0], "The lines of shard 2 in " + lines.string() +
                                      " are damaged (their checksum does not match): run that "
                                      "shard again, then the merge.");
  part({false, 2, 2, false});
  ASSERT_EQ(run.Run(), TJobOutcome::Completed);
  part({false, 0, 2, true});
  ASSERT_EQ(run.Run(), TJobOutcome::Completed)
      << (run.host.messages.empty() ? "" : run.host.messages.back());
  EXPECT_TRUE(PyramidFiles(run.settings.Output) == PyramidFiles(whole.settings.Output));
}

// A zoom range writes the tiles of its zooms as the whole pyramid has them and nothing of
// the others; stopped and continued, or cut in shards and merged, it ends as one run.
std::string Last(const std::vector<std::string>& messages) {
  return messages.empty() ? "" : messages.back();
}

TEST(PixelLevels, AZoomRangeWritesThoseZoomsOfTheWholePyramidInAnySplit) {
  const auto ranged = [](TJobRun& run) {
    run.settings.TileSize = 32;
    run.settings.LayoutValues["zoom"] = "1-3";
  };
  TJobRun whole("google");
  whole.settings.TileSize = 32;
  ASSERT_EQ(whole.Run(), TJobOutcome::Completed);
  TJobRun once("google");
  ranged(once);
  ASSERT_EQ(once.Run(), TJobOutcome::Completed) << Last(once.host.messages);
  // 301 pixels make 10 tiles of 32: zooms 0 to 4.
  const std::map<std::string, std::string> all = PyramidFiles(whole.settings.Output);
  const std::map<std::string, std::string> kept = PyramidFiles(once.settings.Output);
  std::set<char> zooms;
  for (const auto& [path, bytes] : kept) {
    if (path == "blank.png" || path == "ardentile-data.js") continue;
    zooms.insert(path[0]);
    ASSERT_TRUE(all.contains(path)) << path;
    EXPECT_TRUE(all.at(path) == bytes) << path;
  }
  EXPECT_EQ(zooms, (std::set<char>{'1', '2', '3'}));
  for (const auto& [path, bytes] : all)
    EXPECT_EQ(kept.contains(path), !std::isdigit(path[0]) || (path[0] >= '1' && path[0] <= '3'))
        << path;

  TJobRun stopped("google");
  ranged(stopped);
  int pumps = 0;
  ASSERT_EQ(stopped.Run([&] {
    if (++pumps == 8) stopped.host.stop = true;
  }),
            TJobOutcome::Aborted);
  stopped.part.Resume = true;
  ASSERT_EQ(stopped.Run(), TJobOutcome::Completed) << Last(stopped.host.messages);
  EXPECT_TRUE(PyramidFiles(stopped.settings.Output) == kept);

  TJobRun shards("google");
  ranged(shards);
  for (const TJobPart part :
       {TJobPart{false, 1, 2, false}, TJobPart{false, 2, 2, false}, TJobPart{false, 0, 2, true}}) {
    shards.part = part;
    ASSERT_EQ(shards.Run(), TJobOutcome::Completed) << Last(shards.host.messages);
  }
  EXPECT_TRUE(PyramidFiles(shards.settings.Output) == kept);
}

// A shard continued goes on writing its lines file, never one a link put in its place.
TEST(PixelLevels, AContinuedShardNeverWritesThroughALinkedLinesFile) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    TJobRun run("dzi");
    run.settings.TileSize = 32;
    run.part = TJobPart{false, 1, 2, false};
    int pumps = 0;
    ASSERT_EQ(run.Run([&] {
      if (++pumps == 4) run.host.stop = true;
    }),
              TJobOutcome::Aborted);
    const fs::path lines = run.settings.Output / ".ardentile-shard-1-of-2.lines.part";
    ASSERT_GT(fs::file_size(lines), 0u);
    const fs::path victim = run.dir.path() / "victim";
    fs::rename(lines, victim);
    const std::string before = test::ReadBytes(victim);
    if (hard) fs::create_hard_link(victim, lines);
    if (!hard) fs::create_symlink(victim, lines);
    run.part = TJobPart{true, 1, 2, false};
    EXPECT_EQ(run.Run(), TJobOutcome::Failed);
    ASSERT_EQ(run.host.messages.size(), 1u);
    EXPECT_NE(run.host.messages[0].find(lines.string()), std::string::npos) << run.host.messages[0];
    EXPECT_TRUE(test::ReadBytes(victim) == before);
  }
}

TEST(PixelLevels, ARefusedSettingEndsTheJobWithItsReason) {
  TJobRun run("xyz");
  run.settings.TileSize = 512;
  EXPECT_EQ(run.Run(), TJobOutcome::Failed);
  ASSERT_EQ(run.host.messages.size(), 1u);
  EXPECT_NE(run.host.messages[0].find("tile size 512"), std::string::npos);
  EXPECT_FALSE(fs::exists(run.settings.Output));
}

TEST(PixelLevels, NeverWritesOverItsInput) {
  TJobRun run("xyz");
  const std::string before = test::ReadBytes(run.settings.Input);
  fs::create_directories(run.settings.Output / "0" / "0");
  fs::create_hard_link(run.settings.Input, run.settings.Output / "0" / "0" / "0.jpg");
  EXPECT_EQ(run.Run(), TJobOutcome::Failed);
  ASSERT_EQ(run.host.messages.size(), 1u);
  EXPECT_NE(run.host.messages[0].find("input"), std::string::npos) << run.host.messages[0];
  EXPECT_EQ(test::ReadBytes(run.settings.Input), before);
  EXPECT_EQ(test::ReadBytes(run.settings.Output / "0" / "0" / "0.jpg"), before);
}

TEST(PixelLevels, ASecondJobIntoTheSameFolderIsRefused) {
  TJobRun run("dzi");
  fs::create_directories(run.settings.Output);
  {
    TOutputLock held((run.settings.Output / "").string());
    EXPECT_EQ(run.Run(), TJobOutcome::Failed);
    EXPECT_EQ(run.host.messages.size(), 1u);
    EXPECT_FALSE(fs::exists(run.settings.Output / "photo.dzi"));
  }
  run.host.messages.clear();
  EXPECT_EQ(run.Run(), TJobOutcome::Completed);
  EXPECT_TRUE(fs::exists(run.settings.Output / "photo.dzi"));
  EXPECT_FALSE(fs::exists(run.settings.Output / ".ardentile-lock"));
}

// Found by an adversarial probe: 69 bytes of PNG claiming 1,000,000 × 1,000,000 RGB pixels.
// The bands of every level with tiles of 600 across that width come to gigabytes: they are
// taken as lines arrive, so the file fails at its first line having cost next to nothing,
// and the job, which wrote no tile, takes its record back.
TEST(PixelLevels, AFileClaimingAHugeImageCostsOnlyWhatItHolds) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer writes the shadow of each buffer, an eighth of its size, when it is
  // allocated, whether or not the program ever touches the buffer.
  constexpr int kLimitMiB = 512;
#else
  constexpr int kLimitMiB = 256;
#endif
  test::TempDir dir;
  const std::string input = std::string(ARDENTILE_SOURCE_DIR) +
                            "/tests/fuzz/regressions/png/claims-million-square-in-69-bytes.png";
  TJobSettings settings;
  settings.Input = input;
  settings.Output = dir.path() / "out";
  settings.Layout = "iiif";
  settings.TileSize = 600;
  settings.Threads = 1;
  const test::ChildRun run = test::RunInChild([&] {
    test::FakeHost host;
    TVorel vorel;
    TInputPolicy policy;
    policy.AnyFormat = true;
    if (!CheckInputFile(vorel, input, host, host, policy)) return false;
    TJobSettings taken = settings;
    taken.AssetFolder = dir.path();
    taken.TakeBackWhenUnused = true;
    return RunJob(taken, vorel, host, {}).Outcome == TJobOutcome::Failed &&
           host.messages == std::vector<std::string>{"Read file error"} &&
           host.readFailures.size() == 1 &&
           host.readFailures[0].starts_with("Cannot read this PNG: ");
  });
  EXPECT_TRUE(run.passed);
  EXPECT_GE(run.peakMiB, 0);
  EXPECT_LT(run.peakMiB, kLimitMiB);
  EXPECT_TRUE(fs::is_empty(settings.Output));
}

}  // namespace
}  // namespace ardentile
