#include "layouts/FolderStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "base/Failure.h"
#include "engine/RunJob.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TEST(FolderStore, FilesReplaceTheirNamesakesAndLeaveNoTemporaries) {
  test::TempDir dir;
  TFolderStore sink(dir.path() / "out");
  sink.WriteText("x/y/z.txt", "first");
  sink.WriteText("x/y/z.txt", "second");
  sink.WriteText("top.txt", "");
  EXPECT_EQ(test::ReadBytes(dir.path() / "out/x/y/z.txt"), "second");
  EXPECT_TRUE(fs::exists(dir.path() / "out/top.txt"));
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 2);
}

// A second name is the same file, and naming it again (a job run twice) leaves no temporary;
// a name over a file that is gone is written from the bytes instead.
TEST(FolderStore, ASecondNameIsAHardLink) {
  test::TempDir dir;
  TFolderStore sink(dir.path() / "out");
  const std::string text = "tile";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (int run = 0; run < 2; ++run) {
    sink.Write("a/1.jpg", bytes);
    sink.WriteSame("b/c/2.jpg", "a/1.jpg", bytes);
  }
  EXPECT_TRUE(fs::equivalent(dir.path() / "out/a/1.jpg", dir.path() / "out/b/c/2.jpg"));
  EXPECT_EQ(fs::hard_link_count(dir.path() / "out/a/1.jpg"), 2u);
  sink.WriteSame("d.jpg", "missing.jpg", bytes);
  EXPECT_EQ(test::ReadBytes(dir.path() / "out/d.jpg"), "tile");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 3);
}

TEST(FolderStore, AFolderThatCannotBeMadeIsReported) {
  test::TempDir dir;
  TFolderStore sink(dir.path());
  test::WriteBytes(dir.path() / "x", "a file where a folder should be");
  try {
    sink.WriteText("x/y.txt", "z");
    FAIL() << "no error";
  } catch (const TFailure& error) {
    EXPECT_EQ(error.Path(), (dir.path() / "x").string());
    EXPECT_NE(error.Error(), 0);
    EXPECT_EQ(std::string(error.what()), "Cannot create folder \"" + (dir.path() / "x").string() +
                                             "\". " + std::strerror(error.Error()));
  }
}

// Another writer of the output folder that keeps putting a link to a victim folder where a
// folder of the job's tree was, and the folder back, as fast as it can.
class TFolderSwapper {
 public:
  TFolderSwapper(fs::path folder, fs::path victim)
      : folder_(std::move(folder)), victim_(std::move(victim)), thread_([this] { Loop(); }) {}
  ~TFolderSwapper() {
    stop_ = true;
    thread_.join();
  }
  int Swaps() const { return swaps_; }

 private:
  void Loop() {
    for (int n = 0; !stop_; ++n) {
      const fs::path aside = folder_.string() + ".aside" + std::to_string(n);
      if (::rename(folder_.c_str(), aside.c_str()) != 0) {
        std::this_thread::yield();
        continue;
      }
      if (::symlink(victim_.c_str(), folder_.c_str()) == 0) {
        ++swaps_;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ::unlink(folder_.c_str());  // a link goes; a folder the job made meanwhile stays
      }
      ::rename(aside.c_str(), folder_.c_str());
    }
  }

  fs::path folder_;
  fs::path victim_;
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

struct TRaceCase {
  const char* layout;
  uint32_t tileSize;
  uint32_t width;
  uint32_t height;
  const char* swapped;  // the folder of the output tree that becomes a link
};

class FolderRaceTest : public ::testing::TestWithParam<TRaceCase> {
 protected:
  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings;
  fs::path victim = dir.path() / "victim";
  std::map<std::string, std::string> victimFiles;

  void SetUp() override {
    const TRaceCase& c = GetParam();
    const fs::path input = dir.path() / "photo.tif";
    if (std::string(c.layout) == "panojs")
      settings = test::TileJob(input, (dir.path() / "out").string() + "/", TViewerLayout::PanoJS,
                               c.tileSize);
    settings.Input = input;
    settings.Output = dir.path() / "out";
    settings.Layout = c.layout;
    settings.TileSize = c.tileSize;
    settings.Threads = 2;
    if (settings.AssetFolder.empty()) settings.AssetFolder = dir.path();  // no viewer page
    test::WriteTestTiff(settings.Input, c.width, c.height);
    ASSERT_TRUE(CheckInputFile(vorel, settings.Input.string(), host, host));
    // The victim holds a file under every name the job writes or removes there.
    ASSERT_EQ(Run().Outcome, TJobOutcome::Completed) << ::testing::PrintToString(host.messages);
    fs::create_directory(victim);
    for (const auto& entry : fs::directory_iterator(settings.Output / c.swapped))
      test::WriteBytes(victim / entry.path().filename(), "victim " + entry.path().string());
    victimFiles = test::FilesUnder(victim);
    ASSERT_GT(victimFiles.size(), 20u);
  }

  TJobResult Run() {
    host.stop = false;
    fs::create_directories(settings.Output);  // as the command line makes it
    return RunJob(settings, vorel, host, TJobPart{});
  }

  // The victim's names that were removed, made or changed.
  std::string Changed(const std::map<std::string, std::string>& now) const {
    std::string changed;
    for (const auto& [name, bytes] : victimFiles)
      if (!now.contains(name) || now.at(name) != bytes) changed += name + " ";
    for (const auto& entry : now)
      if (!victimFiles.contains(entry.first)) changed += entry.first + " ";
    return changed;
  }

  // The job completes, or fails saying why; the victim is as it was.
  void Check(const TJobResult& result, int round) {
    EXPECT_TRUE(result.Outcome == TJobOutcome::Completed ||
                (result.Outcome == TJobOutcome::Failed && !result.Reason.empty()))
        << "round " << round;
    EXPECT_EQ(Changed(test::FilesUnder(victim)), "") << "round " << round;
  }
};

TEST_P(FolderRaceTest, AFolderSwappedForALinkLeavesTheVictimAsItWas) {
  const fs::path swapped = settings.Output / GetParam().swapped;
  int swaps = 0;
  for (int round = 0; round < 12 && !HasFailure(); ++round) {
    // A re-run of other settings clears the earlier job's tiles, then writes its own.
    settings.Quality = round % 2 == 0 ? 80 : 90;
    TFolderSwapper swapper(swapped, victim);
    Check(Run(), round);
    swaps += swapper.Swaps();
  }
  // Fresh writes into a folder that did not hold a job.
  for (int round = 0; round < 12 && !HasFailure(); ++round) {
    std::error_code ignored;
    fs::remove_all(settings.Output, ignored);
    TFolderSwapper swapper(swapped, victim);
    Check(Run(), round);
    swaps += swapper.Swaps();
  }
  EXPECT_GT(swaps, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FolderRaceTest,
                         ::testing::Values(TRaceCase{"dzi", 16, 600, 400, "photo_files/10"},
                                           TRaceCase{"panojs", 128, 1536, 1280, "img"}),
                         [](const auto& info) { return std::string(info.param.layout); });

}  // namespace
}  // namespace ardentile
