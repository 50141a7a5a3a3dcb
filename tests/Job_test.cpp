#include "engine/Job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layouts/Layout.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// One job of each layout over a small image, as its client would start it.
struct TLayoutJob {
  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings;

  explicit TLayoutJob(const TLayout& layout) {
    const fs::path input = dir.path() / "photo.tif";
    test::WriteTestTiff(input, 64, 48);
    EXPECT_TRUE(CheckInputFile(vorel, input.string(), host, host));
    settings.Layout = layout.Name();
    settings.Input = input;
    settings.Output = dir.path() / "out";
    settings.AssetFolder = ARDENTILE_BINARY_DIR;
  }
  TJobResult Run() { return RunJob(settings, vorel, host, {}); }
};

// Whichever way its levels are made, a job given an input that is gone does not start: the
// client keeps its status and its controls, and nothing is written.
TEST(Job, EveryLayoutRefusesAnInputThatIsGoneBeforeItStarts) {
  for (const TLayout* layout : Layouts()) {
    SCOPED_TRACE(layout->Name());
    TLayoutJob job(*layout);
    fs::remove(job.settings.Input);
    const TJobResult result = job.Run();
    EXPECT_EQ(result.Outcome, TJobOutcome::Refused);
    EXPECT_EQ(result.Reason, "File not found or bad file!");
    EXPECT_EQ(job.host.messages, std::vector<std::string>{"File not found or bad file!"});
    EXPECT_EQ(job.host.started, 0);
    EXPECT_TRUE(job.host.statuses.empty());
    EXPECT_FALSE(fs::exists(job.settings.Output));
  }
}

// A failure ends every layout's job one way: shown once, with the path, and given back as
// the result's reason.
TEST(Job, EveryLayoutReportsAFailureOneWay) {
  for (const TLayout* layout : Layouts()) {
    SCOPED_TRACE(layout->Name());
    TLayoutJob job(*layout);
    const fs::path blocker = job.dir.path() / "blocker";
    test::WriteBytes(blocker, "a file where a folder should be");
    job.settings.Output = blocker / "out";
    const TJobResult result = job.Run();
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    EXPECT_EQ(job.host.started, 1);
    ASSERT_EQ(job.host.messages.size(), 1u);
    EXPECT_EQ(result.Reason, job.host.messages[0]);
    EXPECT_NE(result.Reason.find(blocker.string()), std::string::npos) << result.Reason;
    EXPECT_FALSE(job.host.busy);
    EXPECT_EQ(test::ReadBytes(blocker), "a file where a folder should be");
  }
}

}  // namespace
}  // namespace ardentile
