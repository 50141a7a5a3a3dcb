#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "layouts/Layout.h"
#include "layouts/PyramidFiles.h"
#include "raster/TileFormat.h"
#include "tests/PyramidTestSupport.h"

namespace ardentile {
namespace {

TJobSettings Settings(TLayoutValues values = {}) {
  TJobSettings settings;
  settings.Input = "/in/rose.tif";
  settings.LayoutValues = std::move(values);
  return settings;
}

// Every tile path of the plan, and how many each zoom has.
std::pair<std::set<std::string>, std::vector<std::size_t>> Tree(const TPyramidPlan& plan) {
  const TPixelLayout& layout = *FindPixelLayout("google");
  std::set<std::string> paths;
  std::vector<std::size_t> counts(plan.Levels.size());
  for (const TLevelPlan& level : plan.Levels)
    for (uint32_t row = 0; row < level.Rows; ++row)
      for (uint32_t column = 0; column < level.Columns; ++column) {
        const std::vector<std::string> named = layout.TilePaths(plan, level, column, row);
        paths.insert(named.begin(), named.end());
        counts[level.Number] += named.size();
      }
  return {paths, counts};
}

// The trees `vips dzsave --layout google` 8.14 writes of these shapes: tiles per zoom from 0,
// and the name of the last tile of the full resolution, its row before its column.
TEST(GoogleLayout, TilesAreNamedAndCountedAsVipsWritesThem) {
  const struct {
    uint32_t width, height;
    std::vector<std::size_t> counts;
    std::string last;
  } cases[] = {
      {700, 500, {1, 2, 6}, "2/1/2.jpg"},
      {1000, 260, {1, 2, 8}, "2/1/3.jpg"},
      {3000, 3000, {1, 4, 9, 36, 144}, "4/11/11.jpg"},
  };
  const TPixelLayout& layout = *FindPixelLayout("google");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const TPyramidPlan plan = layout.Plan(c.width, c.height, Settings());
    EXPECT_TRUE(plan.Padded);
    const auto [paths, counts] = Tree(plan);
    EXPECT_EQ(counts, c.counts);
    const TLevelPlan& full = plan.Levels[0];
    EXPECT_EQ(layout.TilePaths(plan, full, full.Columns - 1, full.Rows - 1),
              std::vector<std::string>{c.last});
    std::vector<std::array<uint32_t, 3>> found;
    layout.TilesAt(plan, c.last, [&](uint32_t k, uint32_t x, uint32_t y) {
      found.push_back({k, x, y});
    });
    EXPECT_EQ(found, (std::vector<std::array<uint32_t, 3>>{{0, full.Columns - 1, full.Rows - 1}}));
  }
}

// The same with --centre: the image in the middle of a square of 2^zoom tiles a side, and
// only the tiles that touch it, as vips 8.14 writes them (first and last of the full
// resolution).
TEST(GoogleLayout, CentredTilesAreThoseVipsWrites) {
  const struct {
    uint32_t width, height;
    std::vector<std::size_t> counts;
    std::string first, last;
  } cases[] = {
      {700, 500, {1, 4, 8}, "2/1/0.jpg", "2/2/3.jpg"},
      {1000, 260, {1, 4, 8}, "2/1/0.jpg", "2/2/3.jpg"},
      {3000, 3000, {1, 4, 16, 36, 144}, "4/2/2.jpg", "4/13/13.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const TPyramidPlan plan =
        FindPixelLayout("google")->Plan(c.width, c.height, Settings({{"centre", "1"}}));
    const auto [paths, counts] = Tree(plan);
    EXPECT_EQ(counts, c.counts);
    const std::string top = std::to_string(plan.Levels.size() - 1) + "/";
    std::vector<std::string> full;
    for (const std::string& path : paths)
      if (path.starts_with(top)) full.push_back(path);
    ASSERT_FALSE(full.empty());
    std::sort(full.begin(), full.end(), [](const std::string& a, const std::string& b) {
      return std::make_pair(a.size(), a) < std::make_pair(b.size(), b);
    });
    EXPECT_EQ(full.front(), c.first);
    EXPECT_EQ(full.back(), c.last);
  }
  // The page is told where the image lies.
  const TPyramidPlan plan = FindPixelLayout("google")->Plan(700, 500, Settings({{"centre", "1"}}));
  test::TMemorySink sink;
  FindPixelLayout("google")->Finish(plan, sink);
  const nlohmann::json data = test::ParseDataScript(sink.Files.at("ardentile-data.js"));
  EXPECT_EQ(data["left"], (1024 - 700) / 2);
  EXPECT_EQ(data["top"], (1024 - 500) / 2);
}

// With the full resolution alone, as vips does, that level is zoom 0; the depth goes into the
// record and comes back from it.
TEST(GoogleLayout, DepthOneMakesTheFullResolutionZoomZeroAndIsRecorded) {
  const TPixelLayout& layout = *FindPixelLayout("google");
  const TPyramidPlan plan = layout.Plan(3000, 3000, Settings({{"depth", "one"}}));
  ASSERT_EQ(plan.Levels.size(), 1u);
  EXPECT_EQ(Tree(plan).second, std::vector<std::size_t>{144});
  EXPECT_EQ(layout.TilePaths(plan, plan.Levels[0], 11, 10),
            std::vector<std::string>{"0/10/11.jpg"});

  const TJobRecord record = PyramidJobRecord(layout, plan, "/in/rose.tif", false);
  const std::string text = FormatJobRecord(record);
  EXPECT_NE(text.find("\noption-depth=one\n"), std::string::npos) << text;
  const std::optional<TJobRecord> read = ParseJobRecord(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->LayoutValues, (TLayoutValues{{"depth", "one"}}));
  const std::optional<TPyramidPlan> again = PyramidPlanOf(layout, *read);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Levels.size(), 1u);

  // A value the layout does not take is no plan of it.
  EXPECT_THROW(layout.Plan(10, 10, Settings({{"depth", "onepixel"}})), std::invalid_argument);
  // One at its default is none.
  EXPECT_EQ(layout.Plan(10, 10, Settings({{"depth", "onetile"}})).Settings.LayoutValues,
            TLayoutValues{});
}

TEST(GoogleLayout, ThePageReadsItsTilesByTemplateAndBlankIsBackground) {
  TJobSettings settings = Settings();
  settings.Format = "png";
  settings.Background = {10, 20, 30};
  const TPixelLayout& layout = *FindPixelLayout("google");
  const TPyramidPlan plan = layout.Plan(1000, 260, settings);
  test::TMemorySink sink;
  layout.Finish(plan, sink);
  EXPECT_EQ(test::ParseDataScript(sink.Files.at("ardentile-data.js")),
            nlohmann::json::parse(R"({"layout":"google","name":"rose","width":1000,"height":260,
                                      "maxZoom":2,"tileSize":256,"format":"png",
                                      "tiles":"{z}/{y}/{x}.png"})"));
  const std::string& blank = sink.Files.at("blank.png");
  const TDecodedTile tile =
      FindTileFormat("png")->Decode({reinterpret_cast<const uint8_t*>(blank.data()), blank.size()});
  ASSERT_EQ(tile.Width, 256u);
  ASSERT_EQ(tile.Height, 256u);
  for (std::size_t i = 0; i < tile.Rgba.size(); i += 4)
    ASSERT_EQ((std::array<uint8_t, 4>{tile.Rgba[i], tile.Rgba[i + 1], tile.Rgba[i + 2],
                                      tile.Rgba[i + 3]}),
              (std::array<uint8_t, 4>{10, 20, 30, 255}));
}

}  // namespace
}  // namespace ardentile
