#pragma once

#include <cstdint>
#include <vector>

namespace ardentile {

// One level of a tile pyramid as the level builder leaves it on disk: every tile is the
// tile width wide and the tile height high, except the last column and the last row.
struct TLevelGeometry {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Columns = 0;
  uint32_t Rows = 0;
  uint32_t LastColumnWidth = 0;
  uint32_t LastRowHeight = 0;
};

// Full resolution first, then one level per halving. Each halving merges neighbouring
// tiles in pairs and halves them, rounding down but never below 1 pixel, so a level can
// be a pixel larger than half the one above (a lone 1-pixel column stays 1 pixel). A side or
// a tile side of 0 is the caller's error: std::invalid_argument.
std::vector<TLevelGeometry> HalvingLevels(uint32_t width, uint32_t height, uint32_t tileWidth,
                                          uint32_t tileHeight, uint32_t halvings);

// How Zoomify numbers tiles into groups of 256, for level s (0 the smallest): tile (x, y)
// is in group (Base + y * Columns + x) / 256. The count assumes square tiles of the tile
// width and levels halved by rounding down, whatever the real grid is.
struct TZoomifyGroupRule {
  uint64_t Base = 0;
  uint32_t Columns = 0;
};
std::vector<TZoomifyGroupRule> ZoomifyGroupRules(uint32_t width, uint32_t height,
                                                 uint32_t tileWidth, uint32_t levelCount);

}  // namespace ardentile
