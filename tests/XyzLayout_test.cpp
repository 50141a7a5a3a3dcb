/*
 * Checks the xyz layout on a 1000 x 300 image: the plan's levels, the tile paths and boxes derived
 * from it, and the one data script that finishing writes.
 */
#include <gtest/gtest.h>

#include "layouts/Layout.h"
#include "tests/PyramidTestSupport.h"

namespace ardentile {
namespace {

TEST(XyzLayout, ZoomZeroHoldsTheWholeImageInOnePaddedTile) {
  TJobSettings settings;
  settings.Input = "/in/rose.tif";
  settings.Format = "png";
  const TPixelLayout& layout = *FindPixelLayout("xyz");
  const TPyramidPlan plan = layout.Plan(1000, 300, settings);
  ASSERT_EQ(plan.Levels.size(), 3u);  // 1000 needs 4 tiles: zoom 2
  EXPECT_TRUE(plan.Padded);
  EXPECT_EQ(plan.Levels[2].Width, 250u);
  EXPECT_EQ(plan.Levels[2].Columns, 1u);
  EXPECT_EQ(plan.Levels[0].Columns, 4u);
  EXPECT_EQ(plan.Levels[0].Rows, 2u);
  // Levels run from the full resolution down, while a path starts with the zoom, so index 0 gives
  // 2/ and index 2 gives 0/.
  EXPECT_EQ(layout.TilePaths(plan, plan.Levels[0], 3, 1), std::vector<std::string>{"2/3/1.png"});
  EXPECT_EQ(layout.TilePaths(plan, plan.Levels[2], 0, 0), std::vector<std::string>{"0/0/0.png"});
  // The box covers image pixels only, even in a padded plan: column 3 starts at 768 and row 1 at
  // 256, leaving 232 x 44.
  const TTileBox edge = TileBox(plan, plan.Levels[0], 3, 1);
  EXPECT_EQ(edge.Width, 1000u - 768u);
  EXPECT_EQ(edge.Height, 300u - 256u);

  test::TMemorySink sink;
  layout.Finish(plan, sink);
  EXPECT_EQ(sink.Files.size(), 1u);
  EXPECT_EQ(
      test::ParseDataScript(sink.Files.at("ardentile-data.js")),
      nlohmann::json::parse(R"({"layout":"xyz","name":"rose","width":1000,"height":300,"maxZoom":2,
                                      "tileSize":256,"format":"png"})"));
}

}  // namespace
}  // namespace ardentile
