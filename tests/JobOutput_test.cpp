#include "engine/JobOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/RunJob.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

struct TZipCase {
  const char* layout;
  uint32_t tileSize;
};

class ZipClaimTest : public ::testing::TestWithParam<TZipCase> {
 protected:
  test::TempDir dir;
  TJobSettings settings;

  void SetUp() override {
    const fs::path input = dir.path() / "photo.tif";
    if (std::string(GetParam().layout) == "panojs")
      settings = test::TileJob(input, dir.folder() + "out", TViewerLayout::PanoJS);
    settings.Input = input;
    settings.Output = dir.path() / "out";
    settings.Layout = GetParam().layout;
    settings.TileSize = GetParam().tileSize;
    settings.Container = TContainer::Zip;
    settings.Threads = 1;
    if (settings.AssetFolder.empty()) settings.AssetFolder = dir.path();  // no viewer page
    test::WriteTestTiff(input, 700, 500);
  }

  // Runs a job of these settings; during is called at the job's first pump.
  TJobResult Run(const std::function<void()>& during = {}) {
    test::FakeHost host;
    TVorel vorel;
    EXPECT_TRUE(CheckInputFile(vorel, settings.Input.string(), host, host));
    bool called = false;
    host.onPump = [&] {
      if (during && !called) {
        called = true;
        during();
      }
    };
    return RunJob(settings, vorel, host, TJobPart{});
  }
};

// A second job into the zip a job is writing is refused, as a second job into one folder
// is, and the first one's zip is the one that stands.
TEST_P(ZipClaimTest, ASecondJobIntoTheSameZipIsRefused) {
  std::optional<TJobResult> second;
  const TJobResult first = Run([&] { second = Run(); });
  EXPECT_EQ(first.Outcome, TJobOutcome::Completed) << first.Reason;
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Outcome, TJobOutcome::Failed);
  EXPECT_EQ(second->Reason, "Another job is writing the zip file \"" +
                                (dir.path() / "out.zip").string() +
                                "\". Wait until it has ended, or choose another output.");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "out.zip"));
}

// What a killed zip job left (a partial zip, a work folder) goes with the next job into
// the same zip; another zip's temporaries stay.
TEST_P(ZipClaimTest, TheNextJobRemovesWhatAKilledOneLeft) {
  test::WriteBytes(dir.path() / ".out.zip.1a2b3c4d.part", "a partial zip");
  fs::create_directories(dir.path() / ".out.zip.0badf00d.part" / "img");
  test::WriteBytes(dir.path() / ".out.zip.0badf00d.part" / "img" / "x.raw", "a strip");
  test::WriteBytes(dir.path() / ".other.zip.12345678.part", "another job's");
  const TJobResult result = Run();
  EXPECT_EQ(result.Outcome, TJobOutcome::Completed) << result.Reason;
  EXPECT_FALSE(fs::exists(dir.path() / ".out.zip.1a2b3c4d.part"));
  EXPECT_FALSE(fs::exists(dir.path() / ".out.zip.0badf00d.part"));
  EXPECT_TRUE(fs::exists(dir.path() / ".other.zip.12345678.part"));
  int left = 0;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left += entry.path().filename().string().starts_with(".out.zip");
  EXPECT_EQ(left, 0) << "the lock goes with the job";
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZipClaimTest,
                         ::testing::Values(TZipCase{"dzi", 254}, TZipCase{"panojs", 256}),
                         [](const auto& info) { return std::string(info.param.layout); });

}  // namespace
}  // namespace ardentile
