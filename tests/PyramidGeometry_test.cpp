#include "layouts/PyramidGeometry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "layouts/LevelCount.h"

namespace ardentile {
namespace {

std::string Sizes(const std::vector<TLevelGeometry>& levels) {
  std::string text;
  for (const auto& g : levels)
    text += std::to_string(g.Width) + "x" + std::to_string(g.Height) + " ";
  return text;
}

TEST(PyramidGeometryTest, LevelsHalveRoundingDownButNeverBelowOnePixel) {
  const struct {
    uint32_t w, h, tileWidth, tileHeight, halvings;
    const char* sizes;
  } cases[] = {
      {300, 200, 256, 200, 9, "300x200 150x100 75x50 37x25 18x12 9x6 4x3 2x1 1x1 1x1 "},
      {256, 256, 256, 256, 8, "256x256 128x128 64x64 32x32 16x16 8x8 4x4 2x2 1x1 "},
      // A lone 1-pixel column and row stay 1 pixel: the level is one wider than half.
      {513, 513, 256, 256, 1, "513x513 257x257 "},
      {257, 600, 128, 128, 3, "257x600 129x300 64x150 32x75 "},
      // Narrow image: the tile width is the image width, the tile height 256.
      {200, 1000, 200, 256, 3, "200x1000 100x500 50x250 25x125 "},
      {1, 1, 1, 1, 0, "1x1 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sizes(HalvingLevels(c.w, c.h, c.tileWidth, c.tileHeight, c.halvings)), c.sizes)
        << c.w << "x" << c.h;
  }
}

// Zero would divide by zero below: the caller's sizes are refused, as a layout's are.
TEST(PyramidGeometryTest, AnEmptyImageOrTileIsTheCallersError) {
  const struct {
    uint32_t w, h, tileWidth, tileHeight;
  } cases[] = {{0, 10, 4, 4}, {10, 0, 4, 4}, {10, 10, 0, 4}, {10, 10, 4, 0}};
  for (const auto& c : cases)
    EXPECT_THROW(HalvingLevels(c.w, c.h, c.tileWidth, c.tileHeight, 1), std::invalid_argument)
        << c.w << "x" << c.h << " by " << c.tileWidth << "x" << c.tileHeight;
}

TEST(PyramidGeometryTest, GridFollowsTheMergedTiles) {
  const auto levels = HalvingLevels(257, 600, 128, 128, 3);
  // Three columns 128, 128, 1: the next level has 128 and a lone 1-pixel column.
  EXPECT_EQ(levels[0].Columns, 3u);
  EXPECT_EQ(levels[0].LastColumnWidth, 1u);
  EXPECT_EQ(levels[1].Columns, 2u);
  EXPECT_EQ(levels[1].LastColumnWidth, 1u);
  EXPECT_EQ(levels[2].Columns, 1u);
  EXPECT_EQ(levels[2].LastColumnWidth, 64u);
  // Rows 128 x 4 + 88 -> 128 x 2 + 44 -> 128 + 22 -> 75.
  EXPECT_EQ(levels[0].Rows, 5u);
  EXPECT_EQ(levels[1].Rows, 3u);
  EXPECT_EQ(levels[1].LastRowHeight, 44u);
  EXPECT_EQ(levels[2].Rows, 2u);
  EXPECT_EQ(levels[2].LastRowHeight, 22u);
  EXPECT_EQ(levels[3].Rows, 1u);
  EXPECT_EQ(levels[3].LastRowHeight, 75u);
}

TEST(PyramidGeometryTest, LevelCounts) {
  const struct {
    uint32_t w, h, tileWidth, tiled, deepZoom;
  } cases[] = {
      {256, 10, 256, 0, 8},   {257, 10, 256, 1, 9},
      {513, 513, 256, 1, 10}, {514, 1, 256, 2, 10},
      {100, 200, 100, 1, 8},  {1, 1, 1, 0, 0},
      {2, 1, 2, 0, 1},        {4096, 4096, 256, 4, 12},
      {4097, 7, 256, 4, 13},  {1000000, 3, 1024, 10, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountLevels(c.w, c.h, c.tileWidth), c.tiled) << c.w << "x" << c.h;
    EXPECT_EQ(DeepZoomTopLevel(c.w, c.h), c.deepZoom) << c.w << "x" << c.h;
  }
}

TEST(PyramidGeometryTest, ZoomifyGroupsCountOverTheLevelTable) {
  const auto group = [](const std::vector<TZoomifyGroupRule>& rules, uint32_t s, uint32_t x,
                        uint32_t y) {
    return (rules[s].Base + uint64_t{y} * rules[s].Columns + x);
  };
  const auto big = ZoomifyGroupRules(10000, 5000, 256, 6);
  EXPECT_EQ(group(big, 5, 0, 0), 74u);
  EXPECT_EQ(group(big, 5, 19, 9), 273u);
  EXPECT_EQ(group(big, 6, 0, 0), 274u);
  EXPECT_EQ(group(big, 6, 39, 19), 1073u);
  EXPECT_EQ(group(ZoomifyGroupRules(1000, 1000, 256, 2), 2, 3, 3), 20u);
  // 513 x 513: the table has one column at level 0 although the builder writes two.
  const auto odd = ZoomifyGroupRules(513, 513, 256, 1);
  EXPECT_EQ(odd[0].Columns, 1u);
  EXPECT_EQ(group(odd, 0, 1, 1), 2u);
  EXPECT_EQ(odd[1].Base, 1u);
  // 200 x 1000 counts rows with the tile width too.
  const auto narrow = ZoomifyGroupRules(200, 1000, 200, 3);
  EXPECT_EQ(narrow[3].Base, 1u + 2u + 3u);
}

}  // namespace
}  // namespace ardentile
