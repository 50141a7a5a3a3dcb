#include "engine/StoppedJob.h"

#include <gtest/gtest.h>

#include "engine/RunJob.h"
#include "layouts/JobFiles.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

struct TStoppedRun {
  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings;

  TStoppedRun() {
    settings.Input = dir.path() / "photo.tif";
    settings.Output = dir.path() / "out";
    settings.Layout = "dzi";
    settings.TileSize = 32;
    settings.AssetFolder = dir.path();  // no viewer archives here
    settings.Threads = 1;               // the state is on disk by the pump after its tile row
    test::WriteTestTiff(settings.Input, 301, 203);
    EXPECT_TRUE(CheckInputFile(vorel, settings.Input.string(), host, host));
  }
  // The job pumps about once every few tile rows: 13 times whole.
  TJobOutcome Run(int stopAtPump, bool resume = false) {
    int pumps = 0;
    host.stop = false;
    host.onPump = [&] {
      if (++pumps == stopAtPump) host.stop = true;
    };
    TJobPart part;
    part.Resume = resume;
    return RunJob(settings, vorel, host, part).Outcome;
  }
};

TEST(StoppedJobTest, TellsHowFarAStoppedJobCameUntilItIsContinued) {
  TStoppedRun run;
  EXPECT_FALSE(FindStoppedJob(run.settings, run.vorel));  // nothing there yet
  ASSERT_EQ(run.Run(10), TJobOutcome::Aborted);
  const std::optional<TStoppedJob> stopped = FindStoppedJob(run.settings, run.vorel);
  ASSERT_TRUE(stopped);
  // 10 x 7 tiles of 32 at full resolution, down to one pixel in nine more levels.
  EXPECT_EQ(stopped->Tiles, 70u + 20 + 6 + 2 + 1 + 1 + 1 + 1 + 1 + 1);
  EXPECT_GT(stopped->TilesWritten, 0u);
  EXPECT_LT(stopped->TilesWritten, stopped->Tiles);

  ASSERT_EQ(run.Run(0, true), TJobOutcome::Completed);
  EXPECT_FALSE(FindStoppedJob(run.settings, run.vorel));  // complete: nothing to go on with
}

TEST(StoppedJobTest, OnlyTheSameJobInAFolderCanBeContinued) {
  TStoppedRun run;
  ASSERT_EQ(run.Run(10), TJobOutcome::Aborted);
  ASSERT_TRUE(FindStoppedJob(run.settings, run.vorel));
  const std::function<void(TJobSettings&)> changes[] = {
      [](TJobSettings& s) { s.Quality = 80; },
      [](TJobSettings& s) { s.Format = "png"; },
      [](TJobSettings& s) { s.TileSize = 64; },
      [](TJobSettings& s) { s.Layout = "iiif"; },
      [](TJobSettings& s) { s.Container = TContainer::Zip; },
      [](TJobSettings& s) { s.Layout = "panojs"; },
      [](TJobSettings& s) { s.TileSize = 5000; },  // refused by the layout
      [](TJobSettings& s) { s.SkipBlanks = 5; },   // runs whole, never continued
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    TJobSettings other = run.settings;
    changes[i](other);
    EXPECT_FALSE(FindStoppedJob(other, run.vorel)) << i;
  }
  // Another input under the same name is not the one the tiles came from.
  test::WriteTestTiff(run.settings.Input, 301, 203, 3, false, [](uint32_t x, uint32_t) {
    return test::Rgb{uint8_t(x), 0, 0};
  });
  EXPECT_FALSE(FindStoppedJob(run.settings, run.vorel));
}

TEST(StoppedJobTest, ADamagedStateIsNoStoppedJob) {
  TStoppedRun run;
  ASSERT_EQ(run.Run(10), TJobOutcome::Aborted);
  const fs::path state = run.settings.Output / kJobStateName;
  std::string bytes = test::ReadBytes(state);
  bytes[bytes.size() / 2] ^= 1;
  test::WriteBytes(state, bytes);
  EXPECT_FALSE(FindStoppedJob(run.settings, run.vorel));
}

}  // namespace
}  // namespace ardentile
