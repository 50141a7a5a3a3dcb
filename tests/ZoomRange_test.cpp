/*
 * Checks how a zoom range given as text is normalised or refused, and how it narrows the plans of
 * the layouts that take it. A range travels as a layout value into a plan, whose levels are then
 * walked to count tile files per zoom and gather their paths. The narrowed pyramid is compared
 * with the whole one planned from the same other options. The range is also followed into the data
 * script and through a job record that is written as text, parsed and planned again.
 */
#include "layouts/ZoomRange.h"

#include <gtest/gtest.h>

#include <set>

#include "layouts/Layout.h"
#include "layouts/PyramidFiles.h"
#include "tests/PyramidTestSupport.h"

namespace ardentile {
namespace {

TEST(ZoomRange, TakesTheFormsOfGdal2tilesInTheirUsualForm) {
  const struct {
    const char* given;
    const char* usual;  // nullptr: refused
  } cases[] = {
      {"2-5", "2-5"},     {"3", "3-3"},     {"04-", "4-"},    {"0-0", "0-0"},
      {"30", "30-30"},    {"5-2", nullptr}, {"31", nullptr},  {"-3", nullptr},
      {"1-2-3", nullptr}, {"", nullptr},    {"a-b", nullptr}, {"2 -5", nullptr},
  };
  for (const auto& c : cases) {
    std::string text = c.given;
    // The check rewrites its argument in place and returns the refusal, empty on success, so it
    // gets a mutable copy: "04-" comes back as "4-" and "3" as "3-3".
    const std::string refusal = CheckZoomRange(text);
    if (c.usual == nullptr) {
      EXPECT_NE(refusal.find("expected zoom levels as MIN-MAX"), std::string::npos) << c.given;
      continue;
    }
    EXPECT_EQ(refusal, "") << c.given;
    EXPECT_EQ(text, c.usual) << c.given;
  }
}

TJobSettings Settings(TLayoutValues values) {
  TJobSettings settings;
  settings.Input = "/in/rose.tif";
  settings.LayoutValues = std::move(values);
  return settings;
}

// The files of each zoom from 0 (none for a zoom left out), and every path.
std::pair<std::vector<std::size_t>, std::set<std::string>> Tree(const TPixelLayout& layout,
                                                                const TPyramidPlan& plan) {
  // The first level is the full resolution and has the highest number, so it sizes the counters: a
  // top zoom of 4 gives five. A zoom that is left out keeps its 0.
  std::vector<std::size_t> counts(static_cast<std::size_t>(plan.Levels.front().Number) + 1);
  std::set<std::string> paths;
  for (const TLevelPlan& level : plan.Levels)
    for (uint32_t row = 0; row < level.Rows; ++row)
      for (uint32_t column = 0; column < level.Columns; ++column) {
        const std::vector<std::string> named = layout.TilePaths(plan, level, column, row);
        counts[static_cast<std::size_t>(level.Number)] += named.size();
        paths.insert(named.begin(), named.end());
      }
  return {counts, paths};
}

// The zooms kept keep their numbers and their tiles: those of the whole pyramid at that zoom.
TEST(ZoomRange, ThePyramidHoldsTheZoomsAskedForByTheirStandardNumbers) {
  // Counts start at zoom 0. With tiles of 256, a side of 3000 takes 12 x 12 = 144 tiles at zoom 4,
  // 1500 takes 6 x 6 = 36 at zoom 3, and 750 takes 3 x 3 = 9 at zoom 2.
  const struct {
    const char* layout;
    uint32_t width, height;
    TLayoutValues values;
    std::vector<std::size_t> counts;
  } cases[] = {
      {"xyz", 3000, 3000, {{"zoom", "2-3"}}, {0, 0, 9, 36, 0}},
      {"xyz", 3000, 3000, {{"zoom", "4-4"}}, {0, 0, 0, 0, 144}},
      {"xyz", 700, 500, {{"zoom", "1-"}}, {0, 2, 6}},
      {"xyz", 1000, 260, {{"zoom", "0-1"}}, {1, 2, 0}},
      {"google", 3000, 3000, {{"zoom", "1-3"}}, {0, 4, 9, 36, 0}},
      {"google", 700, 500, {{"zoom", "0-1"}, {"centre", "1"}}, {1, 4, 0}},
      // The full resolution alone is zoom 0, and the only zoom there is.
      {"google", 3000, 3000, {{"zoom", "0-0"}, {"depth", "one"}}, {144}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " " + c.values.at("zoom"));
    const TPixelLayout& layout = *FindPixelLayout(c.layout);
    TLayoutValues others = c.values;
    // Only the range is dropped. Options such as centre and depth must stay, because they change
    // the tiles and the two sets of paths would no longer be comparable.
    others.erase("zoom");
    const TPyramidPlan whole = layout.Plan(c.width, c.height, Settings(others));
    const TPyramidPlan plan = layout.Plan(c.width, c.height, Settings(c.values));
    const auto [counts, paths] = Tree(layout, plan);
    EXPECT_EQ(counts, c.counts);
    // Each path is one the whole pyramid has, and its tile is found again by its path.
    const std::set<std::string> all = Tree(layout, whole).second;
    for (const std::string& path : paths) {
      EXPECT_TRUE(all.contains(path)) << path;
      bool found = false;
      // The callback's k is an index into the plan's levels, not a zoom: for 2-3 on the 3000
      // image, zoom 3 is k = 1. The callback may run more than once, so one tile whose first path
      // matches is enough.
      layout.TilesAt(plan, path, [&](uint32_t k, uint32_t x, uint32_t y) {
        const std::vector<std::string> named = layout.TilePaths(plan, plan.Levels.at(k), x, y);
        found = found || (!named.empty() && named.front() == path);
      });
      EXPECT_TRUE(found) << path;
    }
  }
}

TEST(ZoomRange, AZoomAboveTheFullResolutionIsRefused) {
  for (const char* layout : {"xyz", "google"}) {
    try {
      // 700 pixels need 3 tiles across, 350 need 2 and 175 need 1, so the top zoom is 2 and a
      // range ending at 3 asks for too much.
      FindPixelLayout(layout)->Plan(700, 500, Settings({{"zoom", "1-3"}}));
      ADD_FAILURE() << layout << " planned zooms it would have to enlarge";
    } catch (const std::invalid_argument& refusal) {
      EXPECT_STREQ(refusal.what(),
                   "zoom 3 is above the image's top zoom, 2 (its full resolution): levels are "
                   "not enlarged");
    }
  }
  // An open end does not excuse a start above the top zoom.
  EXPECT_THROW(FindPixelLayout("xyz")->Plan(700, 500, Settings({{"zoom", "3-"}})),
               std::invalid_argument);
  // The layouts that number their levels otherwise do not take it.
  EXPECT_THROW(FindPixelLayout("dzi")->Plan(700, 500, Settings({{"zoom", "1-2"}})),
               std::invalid_argument);
}

// The page is told which zooms it may ask for; a whole pyramid's data is as it was.
TEST(ZoomRange, TheDataScriptNamesTheZoomsWrittenAndTheRecordKeepsThem) {
  const TPixelLayout& layout = *FindPixelLayout("xyz");
  const TPyramidPlan plan = layout.Plan(3000, 3000, Settings({{"zoom", "1-3"}}));
  test::TMemorySink sink;
  layout.Finish(plan, sink);
  const nlohmann::json data = test::ParseDataScript(sink.Files.at("ardentile-data.js"));
  // maxZoom still describes the full image, 3000 pixels at zoom 4, while the two native values
  // bound the zooms that have files.
  EXPECT_EQ(data["maxZoom"], 4);
  EXPECT_EQ(data["minNativeZoom"], 1);
  EXPECT_EQ(data["maxNativeZoom"], 3);
  test::TMemorySink whole;
  layout.Finish(layout.Plan(3000, 3000, Settings({})), whole);
  EXPECT_FALSE(
      test::ParseDataScript(whole.Files.at("ardentile-data.js")).contains("minNativeZoom"));

  const std::string text = FormatJobRecord(PyramidJobRecord(layout, plan, "/in/rose.tif", false));
  EXPECT_NE(text.find("\noption-zoom=1-3\n"), std::string::npos) << text;
  const std::optional<TJobRecord> read = ParseJobRecord(text);
  ASSERT_TRUE(read);
  // The plan is rebuilt from the parsed record alone, so the range has to survive as the record's
  // option-zoom line.
  const std::optional<TPyramidPlan> again = PyramidPlanOf(layout, *read);
  ASSERT_TRUE(again);
  // Zooms 4 down to 1 are planned and zoom 0 is dropped. Zoom 4 stays as level 0 though it has no
  // files, so writing starts at level 1, which is zoom 3.
  EXPECT_EQ(again->Levels.size(), 4u);
  EXPECT_EQ(again->WrittenFrom, 1u);
}

}  // namespace
}  // namespace ardentile
