// Where the images of one command line go, and how their outcomes are summed up.
#include "cli/Batch.h"

#include <gtest/gtest.h>

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TEST(PlanBatch, EachInputGetsAFolderOfItsOwn) {
  const struct {
    std::vector<fs::path> inputs;
    std::optional<fs::path> output;
    std::vector<fs::path> folders;  // empty: refused
  } cases[] = {
      {{"/in/a.tif"}, fs::path("/out/"), {"/out"}},
      {{"/in/a.tif"}, std::nullopt, {"/in/a"}},
      {{"/in/a.tif", "/in/b.png"}, fs::path("/out"), {"/out/a", "/out/b"}},
      {{"/in/a.tif", "/in/b.png"}, std::nullopt, {"/in/a", "/in/b"}},
      {{"/in/a.tif", "/other/a.tif"}, std::nullopt, {"/in/a", "/other/a"}},
      {{"/in/a.tif", "/other/a.tif"}, fs::path("/out"), {}},
      {{"/in/a.tif", "/in/a.png"}, std::nullopt, {}},
      {{"/in/a.tif", "/in/a.tif"}, fs::path("/out"), {}},
      // Without an extension the stem is the input itself.
      {{"/in/scan"}, std::nullopt, {"/in/scan.tiles"}},
      {{"/in/.scan"}, std::nullopt, {"/in/.scan.tiles"}},
      {{"/in/scan", "/in/scan.tif"}, std::nullopt, {"/in/scan.tiles", "/in/scan"}},
      // A stem of "." or ".." would be the input's folder or its parent: the whole name is
      // taken, as for an input without an extension.
      {{"/in/...png"}, std::nullopt, {"/in/...png.tiles"}},
      {{"/in/..png"}, std::nullopt, {"/in/..png.tiles"}},
      {{"/in/a.png", "/in/...png"}, fs::path("/out/tiles"), {"/out/tiles/a", "/out/tiles/...png"}},
      {{"/in/a.png", "/in/..png"}, fs::path("/out/tiles"), {"/out/tiles/a", "/out/tiles/..png"}},
  };
  for (const auto& c : cases) {
    std::string refusal;
    const std::vector<TBatchItem> items = PlanBatch(c.inputs, c.output, refusal);
    std::vector<fs::path> folders;
    for (const TBatchItem& item : items) folders.push_back(item.Output);
    EXPECT_EQ(folders, c.folders) << c.inputs.front() << " " << c.inputs.size();
    EXPECT_EQ(refusal.empty(), !c.folders.empty()) << refusal;
  }
}

TEST(BatchSummary, CountsEveryOutcomeAndGivesEachFailuresReason) {
  using enum TImageOutcome;
  const std::vector<TImageResult> failed{
      {"/a.tif", Completed, ""}, {"/b.tif", Failed, "Read file error"}, {"/c.tif", Completed, ""}};
  EXPECT_EQ(BatchSummary(failed),
            "3 images: 2 completed, 1 failed\nfailed: /b.tif: Read file error\n");
  EXPECT_EQ(BatchExitStatus(failed), 1);
  const std::vector<TImageResult> stopped{
      {"/a.tif", Failed, "bad"}, {"/b.tif", Stopped, ""}, {"/c.tif", NotStarted, ""}};
  // "0 completed" is written out, whereas the summary above leaves out the stopped and not started
  // counts, which are zero there.
  EXPECT_EQ(BatchSummary(stopped),
            "3 images: 0 completed, 1 failed, 1 stopped, 1 not started\nfailed: /a.tif: bad\n");
  // A stopped image decides the status even though another one failed: 130 comes before the 1 of a
  // plain failure.
  EXPECT_EQ(BatchExitStatus(stopped), 130);
  EXPECT_EQ(BatchExitStatus({{"/a.tif", Completed, ""}}), 0);
}

}  // namespace
}  // namespace ardentile
