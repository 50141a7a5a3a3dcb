/*
 * Checks the arithmetic that sizes a tile pyramid. Sides are halved with the remainder dropped,
 * while the tiles across and down a level are rounded up, so the telling cases sit just beside a
 * multiple of the tile size. Level 0 is the smallest level, and the level count doubles as the
 * index of the largest.
 */
#include "layouts/LevelCount.h"

#include <gtest/gtest.h>

namespace ardentile {
namespace {

// 513 halves to 256 and fits after one step, while 514 halves to 257 and needs a second.
TEST(CountLevels, HalvesTheLargerSideUntilItFits) {
  const struct {
    uint32_t width, height, tile;
    uint16_t levels;
  } cases[] = {{256, 10, 256, 0},
               {257, 10, 256, 1},
               {512, 10, 256, 1},
               {513, 10, 256, 1},
               {514, 10, 256, 2},
               {1024, 10, 256, 2},
               {1000, 800, 256, 2},
               // 1025 halves to 512, then to 256, which fits: two levels.
               {1025, 10, 256, 2},
               {10, 1025, 256, 2},
               {2049, 10, 256, 3},
               {100, 200, 100, 1},
               {10000, 5000, 256, 6},
               {1000000, 1, 1, 19}};
  for (const auto& c : cases)
    EXPECT_EQ(CountLevels(c.width, c.height, c.tile), c.levels) << c.width << "x" << c.height;
}

TEST(DeepZoomTopLevel, IsTheCeilingOfLog2) {
  const struct {
    uint32_t side;
    uint16_t level;
  } cases[] = {{1, 0},   {2, 1},     {255, 8},   {256, 8},    {257, 9},
               {300, 9}, {4096, 12}, {4097, 13}, {65536, 16}, {1000000, 20}};
  for (const auto& c : cases) EXPECT_EQ(DeepZoomTopLevel(c.side, 1), c.level) << c.side;
}

TEST(FillLevelTable, CountsEveryLevelWithTheTileWidth) {
  TLevelTable table;
  // Leftover values must be overwritten, not added to.
  table.fill({7, 7, 7});
  FillLevelTable(table, 2, 1000, 800, 256);
  EXPECT_EQ(table[2].TileCount, 16u);
  EXPECT_EQ(table[1].TileCount, 4u);
  EXPECT_EQ(table[0].TileCount, 1u);
  EXPECT_EQ(SumTileCounts(table, 2), 21u);

  // 513 × 300 takes 3 × 2 tiles; halved to 256 × 150 it fits in one.
  FillLevelTable(table, 1, 513, 300, 256);
  EXPECT_EQ(table[1].TileCount, 6u);
  EXPECT_EQ(table[1].Columns, 3u);
  EXPECT_EQ(table[1].Rows, 2u);
  EXPECT_EQ(table[0].TileCount, 1u);

  FillLevelTable(table, 6, 10000, 5000, 256);
  const uint32_t counts[] = {1, 2, 6, 15, 50, 200, 800};
  for (int level = 0; level <= 6; ++level) EXPECT_EQ(table[level].TileCount, counts[level]);
  EXPECT_EQ(SumTileCounts(table, 6), 1074u);
}

}  // namespace
}  // namespace ardentile
