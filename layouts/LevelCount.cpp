/*
 * Works out how many levels a tile pyramid has and how many tiles each holds. CountLevels and
 * FillLevelTable halve by rounding down, DeepZoomTopLevel by rounding up, so their results are not
 * interchangeable.
 */
#include "layouts/LevelCount.h"

#include <algorithm>

namespace ardentile {

uint16_t CountLevels(uint32_t width, uint32_t height, uint32_t tileSize) {
  uint32_t m = std::max(width, height);
  uint16_t levels = 0;
  // A larger side of 1000 with tiles of 256 goes 1000, 500, 250 and gives 2.
  while (m > tileSize) {
    m >>= 1;
    ++levels;
  }
  return levels;
}

uint16_t DeepZoomTopLevel(uint32_t width, uint32_t height) {
  uint32_t m = std::max(width, height);
  uint16_t levels = 0;
  while (m > 1) {
    // Rounding up makes this ceil(log2): 5 goes 3, 2, 1 and gives 3, where rounding down would
    // give 2.
    m = (m + 1) / 2;
    ++levels;
  }
  return levels;
}

void FillLevelTable(TLevelTable& table, uint16_t levelCount, uint32_t width, uint32_t height,
                    uint32_t tileSize) {
  uint32_t w = width;
  uint32_t h = height;
  for (int level = levelCount; level >= 0; --level) {
    // Only rows 0 .. 19 exist; the window's limits keep a table-filling job within them.
    if (level < static_cast<int>(table.size())) {
      TLevelRow& row = table[static_cast<std::size_t>(level)];
      row.Columns = (w + tileSize - 1) / tileSize;
      row.Rows = (h + tileSize - 1) / tileSize;
      row.TileCount = row.Columns * row.Rows;
    }
    w >>= 1;
    h >>= 1;
  }
}

uint64_t SumTileCounts(const TLevelTable& table, uint16_t levelCount) {
  uint64_t sum = 0;
  for (std::size_t level = 0; level <= levelCount && level < table.size(); ++level)
    sum += table[level].TileCount;
  return sum;
}

}  // namespace ardentile
