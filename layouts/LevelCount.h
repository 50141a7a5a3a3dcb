#pragma once

#include <array>
#include <cstdint>

namespace ardentile {

struct TLevelRow {
  uint32_t TileCount = 0;
  uint32_t Columns = 0;
  uint32_t Rows = 0;
};

// Indexed by level, row 0 the smallest level; a job that fills it uses rows 0 .. L.
using TLevelTable = std::array<TLevelRow, 20>;

// Halvings (rounding down) of the larger side until it is no larger than the tile size.
uint16_t CountLevels(uint32_t width, uint32_t height, uint32_t tileSize);

// ceil(log2(larger side)): the Deep Zoom level of full resolution.
uint16_t DeepZoomTopLevel(uint32_t width, uint32_t height);

void FillLevelTable(TLevelTable& table, uint16_t levelCount, uint32_t width, uint32_t height,
                    uint32_t tileSize);

// Tile counts of rows 0 .. levelCount added up.
uint64_t SumTileCounts(const TLevelTable& table, uint16_t levelCount);

}  // namespace ardentile
