#include "engine/Job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "layouts/JobFiles.h"
#include "layouts/Layout.h"
#include "source/InputCheck.h"
#include "tests/FailingAllocator.h"
#include "tests/MemorySink.h"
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

  explicit TLayoutJob(const TLayout& layout, uint32_t width = 64, uint32_t height = 48) {
    const fs::path input = dir.path() / "photo.tif";
    test::WriteTestTiff(input, width, height);
    EXPECT_TRUE(CheckInputFile(vorel, input.string(), host, host));
    settings.Layout = layout.Name();
    settings.Input = input;
    settings.Output = dir.path() / "out";
    settings.AssetFolder = ARDENTILE_BINARY_DIR;
  }
  TJobResult Run(const TJobPart& part = {}, const TOutputOpener& opener = {}) {
    return RunJob(settings, vorel, host, part, opener);
  }
  // Into an output folder made beforehand, as the window and the command line start a job.
  TLayoutJob& IntoFolder(int threads) {
    settings.Output = dir.folder() + "out/";
    settings.Threads = threads;
    fs::create_directories(settings.Output);
    return *this;
  }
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

// Every layout's job runs on the store the caller gives, and a write it refuses ends the
// job with the path and the reason.
TEST(Job, EveryLayoutRunsOnTheGivenStoreAndReportsItsFailures) {
  for (const TLayout* layout : Layouts()) {
    SCOPED_TRACE(layout->Name());
    TLayoutJob job(*layout);
    test::TMemoryOutput output;
    const TOutputOpener opener = [&](const std::string& folder) { return output.Store(folder); };
    ASSERT_EQ(job.Run({}, opener).Outcome, TJobOutcome::Completed);
    EXPECT_TRUE(output.committed);
    EXPECT_EQ(output.files.count(kJobRecordName), 1u);
    // The record, then the first tiles: those the workers had under way when the first
    // was refused, each refused too.
    test::TMemoryOutput full;
    full.FailAfter(1);
    const TJobResult result =
        job.Run({}, [&](const std::string& folder) { return full.Store(folder); });
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    ASSERT_GE(full.writes.size(), 2u);
    EXPECT_TRUE(std::any_of(
        full.writes.begin() + 1, full.writes.end(),
        [&](const std::string& path) { return result.Reason.find(path) != std::string::npos; }))
        << result.Reason;
    EXPECT_NE(result.Reason.find(std::strerror(ENOSPC)), std::string::npos) << result.Reason;
  }
}

// A record left empty or cut short holds no job: continuing starts over, and says why. One
// layout of each origin: the claim that decides it is every layout's.
TEST(Job, AnEmptyOrCutRecordMakesAContinuedJobStartOver) {
  for (const TLayout* layout : {FindLayout("dzi"), FindLayout("panojs")}) {
    for (const bool empty : {true, false}) {
      SCOPED_TRACE(std::string(layout->Name()) + (empty ? " empty" : " cut"));
      TLayoutJob job(*layout);
      ASSERT_EQ(job.Run().Outcome, TJobOutcome::Completed);
      const fs::path record = job.settings.Output / kJobRecordName;
      const std::string whole = test::ReadBytes(record);
      test::WriteBytes(record, empty ? std::string() : whole.substr(0, whole.size() - 3));
      job.host.messages.clear();
      const TJobResult result = job.Run({.Resume = true});
      EXPECT_EQ(result.Outcome, TJobOutcome::Completed) << result.Reason;
      ASSERT_EQ(job.host.messages.size(), 1u);
      EXPECT_NE(job.host.messages[0].find("is empty or cut short"), std::string::npos)
          << job.host.messages[0];
      EXPECT_EQ(test::ReadBytes(record), whole);
    }
  }
}

// An input written over while the job reads it (the same file, in place, another picture of
// the same size) fails the job of every layout, naming the file, instead of leaving tiles
// that mix the two pictures as a completed pyramid.
TEST(Job, EveryLayoutFailsWhenItsInputIsWrittenOverWhileRead) {
  for (const TLayout* layout : Layouts()) {
    SCOPED_TRACE(layout->Name());
    TLayoutJob job(*layout, 300, 200);
    job.IntoFolder(1);
    job.host.onPump = [&, done = false]() mutable {
      if (done) return;
      done = true;
      test::WriteTestTiff(job.settings.Input, 300, 200, 3, false, [](uint32_t x, uint32_t) {
        return test::Rgb{uint8_t(x), 0, 0};
      });
    };
    const TJobResult result = job.Run();
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    EXPECT_NE(result.Reason.find("The input changed while the job read it \"" +
                                 job.settings.Input.string() + "\""),
              std::string::npos)
        << result.Reason;
    EXPECT_EQ(job.host.messages, std::vector<std::string>{result.Reason});
    EXPECT_TRUE(result.Page.empty());
  }
}

// Memory that runs short at any point of a job, on one thread or several, ends it as a failure
// in words: no crash, no std::bad_alloc shown as it is. Every allocation of a tile's size or
// more is refused from the first, the middle or the last one a whole job asks for onwards.
TEST(Job, EveryLayoutEndsAJobShortOfMemoryAsAFailureInWords) {
  for (const TLayout* layout : Layouts()) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(layout->Name()) + " threads " + std::to_string(threads));
      constexpr std::size_t kLarge = 16384;
      std::size_t asked = 0;
      {
        TLayoutJob whole(*layout, 700, 500);
        whole.IntoFolder(threads);
        test::TFailingAllocations count(SIZE_MAX, kLarge, false);
        const TJobResult done = whole.Run();
        ASSERT_EQ(done.Outcome, TJobOutcome::Completed) << done.Reason;
        asked = count.Asked();
      }
      ASSERT_GT(asked, 4u);
      for (const std::size_t served : {std::size_t{0}, asked / 2, asked - 1}) {
        SCOPED_TRACE("served " + std::to_string(served));
        TLayoutJob job(*layout, 700, 500);
        job.IntoFolder(threads);
        TJobResult result;
        {
          test::TFailingAllocations refuse(served, kLarge, false);
          result = job.Run();
          EXPECT_GT(refuse.Failed(), 0u);
        }
        // An image the job could not open for want of memory is no less a failure.
        EXPECT_TRUE(result.Outcome == TJobOutcome::Failed ||
                    result.Outcome == TJobOutcome::OpenFailed)
            << static_cast<int>(result.Outcome);
        EXPECT_NE(result.Reason.find("enough memory"), std::string::npos) << result.Reason;
        EXPECT_EQ(job.host.messages, std::vector<std::string>{result.Reason});
        EXPECT_FALSE(job.host.busy);
      }
    }
  }
}

}  // namespace
}  // namespace ardentile
