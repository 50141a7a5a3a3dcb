/*
 * Checks the plans that the registered pixel layouts make from an image size and job settings,
 * without building any tile. A table drives the level checks, from full resolution at the front of
 * the plan to the smallest level at the back. Other tests take the overlapping tile boxes from a
 * plan, make settings fail one at a time, and look layouts up by name.
 */
#include <gtest/gtest.h>

#include "layouts/Layout.h"

namespace ardentile {
namespace {

// A TileSize of 0 leaves the choice to the layout, and a negative Overlap means that no overlap
// setting is passed at all.
struct TLevelCase {
  const char* Layout;
  uint32_t Width, Height, TileSize;
  int Overlap;
  std::size_t Levels;
  // Full resolution and the smallest level: layout number, size, grid.
  int TopNumber, BottomNumber;
  uint32_t BottomWidth, BottomHeight;
  uint32_t Columns, Rows;  // of full resolution
};

const TLevelCase kLevelCases[] = {
    {"dzi", 1, 1, 0, -1, 1, 0, 0, 1, 1, 1, 1},
    {"dzi", 300, 200, 0, -1, 10, 9, 0, 1, 1, 2, 1},
    {"dzi", 256, 256, 0, -1, 9, 8, 0, 1, 1, 2, 2},
    {"dzi", 257, 3, 254, 0, 10, 9, 0, 1, 1, 2, 1},
    {"dzi", 513, 513, 0, -1, 11, 10, 0, 1, 1, 3, 3},
    {"iiif", 1000, 800, 0, -1, 11, 0, 10, 1, 1, 2, 2},
    {"iiif", 1, 1, 0, -1, 1, 0, 0, 1, 1, 1, 1},
    {"xyz", 600, 300, 0, -1, 3, 2, 0, 150, 75, 3, 2},
    {"xyz", 256, 256, 0, -1, 1, 0, 0, 256, 256, 1, 1},
    {"xyz", 257, 1, 0, -1, 2, 1, 0, 129, 1, 2, 1},
    {"xyz", 1, 1, 0, -1, 1, 0, 0, 1, 1, 1, 1},
};

// The layouts differ in numbering and in where they stop. The dzi and iiif rows go down to 1x1,
// but dzi gives full resolution the highest number and iiif gives it 0. The xyz rows stop at the
// first level that fits one tile: 600x300, 300x150, 150x75 makes three levels.
TEST(PyramidLayout, LevelsHalveRoundingUpDownToTheLayoutsSmallest) {
  for (const TLevelCase& c : kLevelCases) {
    SCOPED_TRACE(std::string(c.Layout) + " " + std::to_string(c.Width) + "x" +
                 std::to_string(c.Height));
    TJobSettings settings;
    settings.TileSize = c.TileSize;
    if (c.Overlap >= 0) settings.LayoutValues["overlap"] = std::to_string(c.Overlap);
    const TPyramidPlan plan = FindPixelLayout(c.Layout)->Plan(c.Width, c.Height, settings);
    ASSERT_EQ(plan.Levels.size(), c.Levels);
    EXPECT_EQ(plan.Levels.front().Number, c.TopNumber);
    EXPECT_EQ(plan.Levels.back().Number, c.BottomNumber);
    EXPECT_EQ(plan.Levels.back().Width, c.BottomWidth);
    EXPECT_EQ(plan.Levels.back().Height, c.BottomHeight);
    EXPECT_EQ(plan.Levels.front().Columns, c.Columns);
    EXPECT_EQ(plan.Levels.front().Rows, c.Rows);
    // Odd sizes round up, so 75 is followed by 38 and no edge pixel is lost.
    for (std::size_t k = 1; k < plan.Levels.size(); ++k) {
      EXPECT_EQ(plan.Levels[k].Width, (plan.Levels[k - 1].Width + 1) / 2);
      EXPECT_EQ(plan.Levels[k].Height, (plan.Levels[k - 1].Height + 1) / 2);
    }
  }
}

TEST(PyramidLayout, TilesReachIntoTheirNeighboursByTheOverlap) {
  TJobSettings settings;  // dzi: 254 and 1
  const TPyramidPlan plan = FindPixelLayout("dzi")->Plan(600, 255, settings);
  const TLevelPlan& top = plan.Levels.front();
  ASSERT_EQ(top.Columns, 3u);
  ASSERT_EQ(top.Rows, 2u);
  const auto box = [&](uint32_t c, uint32_t r) {
    const TTileBox b = TileBox(plan, top, c, r);
    return std::vector<uint32_t>{b.X, b.Y, b.Width, b.Height};
  };
  // Column 1 starts at 254 - 1 = 253 and is 1 + 254 + 1 = 256 wide. The first column has no left
  // neighbour, hence 255, and the last is cut at the image edge: 600 - 507 = 93.
  EXPECT_EQ(box(0, 0), (std::vector<uint32_t>{0, 0, 255, 255}));
  EXPECT_EQ(box(1, 0), (std::vector<uint32_t>{253, 0, 256, 255}));
  EXPECT_EQ(box(2, 0), (std::vector<uint32_t>{507, 0, 93, 255}));
  // Just over a tile: the last row is the overlap and the one pixel beyond the tile.
  EXPECT_EQ(box(0, 1), (std::vector<uint32_t>{0, 253, 255, 2}));
}

TEST(PyramidLayout, SettingsOutsideTheLimitsAreRefused) {
  TJobSettings settings;
  settings.TileSize = 8;
  EXPECT_THROW(FindPixelLayout("dzi")->Plan(10, 10, settings), std::invalid_argument);
  settings.TileSize = 512;
  EXPECT_THROW(FindPixelLayout("xyz")->Plan(10, 10, settings), std::invalid_argument);
  // Each bad value is put back before the next is tried, so every refusal has a single cause.
  settings.TileSize = 0;
  settings.LayoutValues["overlap"] = "9";
  EXPECT_THROW(FindPixelLayout("dzi")->Plan(10, 10, settings), std::invalid_argument);
  // An overlap of 1 is within dzi's limits; iiif refuses it because the option is not one of its
  // own.
  settings.LayoutValues["overlap"] = "1";
  EXPECT_THROW(FindPixelLayout("iiif")->Plan(10, 10, settings), std::invalid_argument);
  settings.LayoutValues.clear();
  settings.Format = "gif";
  EXPECT_THROW(FindPixelLayout("dzi")->Plan(10, 10, settings), std::invalid_argument);
}

// Both spellings must give the same layout object, not an equal copy. An unknown name gives null,
// so a caller with a name from outside has to test the result.
TEST(PyramidLayout, LayoutsAreFoundByNameWithoutCase) {
  EXPECT_EQ(FindPixelLayout("DZI"), FindPixelLayout("dzi"));
  EXPECT_NE(FindPixelLayout("iiif"), nullptr);
  EXPECT_EQ(FindPixelLayout("deepzoom"), nullptr);
  EXPECT_EQ(FindPixelLayout(""), nullptr);
}

}  // namespace
}  // namespace ardentile
