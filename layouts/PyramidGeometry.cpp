/*
 * Works out the size and tile grid of each level when levels are made by halving tile files, and
 * the numbers Zoomify groups are counted from. HalvingLevels follows the real tiles, treating
 * width and height as separate sides; ZoomifyGroupRules uses the plain table of LevelCount
 * instead, so the two can disagree on a grid.
 */
#include "layouts/PyramidGeometry.h"

#include <algorithm>
#include <stdexcept>

#include "layouts/LevelCount.h"

namespace ardentile {
namespace {

// One side of a level: `count` tiles, all `full` long but the last.
struct TSide {
  uint32_t Full, Count, Last;
};

TSide FirstSide(uint32_t length, uint32_t tile) {
  const uint32_t count = (length + tile - 1) / tile;
  // A length of 1000 with tiles of 256 makes 4 tiles, the last 1000 - 768 = 232 long.
  return {tile, count, length - (count - 1) * tile};
}

// Two full tiles halve to a full tile again; only the last one changes.
TSide HalveSide(const TSide& side) {
  if (side.Count == 1) return {side.Full, 1, std::max(1u, side.Last / 2)};
  // An even count pairs the last tile with a full one: 4 tiles ending in 232 become 2 ending in
  // (256 + 232) / 2 = 244.
  if (side.Count % 2 == 0)
    return {side.Full, side.Count / 2, std::max(1u, (side.Full + side.Last) / 2)};
  // With an odd count the last tile has no partner and is halved alone.
  return {side.Full, side.Count / 2 + 1, std::max(1u, side.Last / 2)};
}

}  // namespace

std::vector<TLevelGeometry> HalvingLevels(uint32_t width, uint32_t height, uint32_t tileWidth,
                                          uint32_t tileHeight, uint32_t halvings) {
  if (width == 0 || height == 0 || tileWidth == 0 || tileHeight == 0)
    throw std::invalid_argument("A pyramid needs a non-empty image and tile size.");
  TSide across = FirstSide(width, tileWidth);
  TSide down = FirstSide(height, tileHeight);
  std::vector<TLevelGeometry> levels;
  for (uint32_t k = 0; k <= halvings; ++k) {
    levels.push_back({(across.Count - 1) * across.Full + across.Last,
                      (down.Count - 1) * down.Full + down.Last, across.Count, down.Count,
                      across.Last, down.Last});
    across = HalveSide(across);
    down = HalveSide(down);
  }
  return levels;
}

std::vector<TZoomifyGroupRule> ZoomifyGroupRules(uint32_t width, uint32_t height,
                                                 uint32_t tileWidth, uint32_t levelCount) {
  TLevelTable table;
  FillLevelTable(table, static_cast<uint16_t>(levelCount), width, height, tileWidth);
  std::vector<TZoomifyGroupRule> rules(levelCount + 1);
  for (uint32_t s = 0; s <= levelCount && s < table.size(); ++s) {
    rules[s].Columns = table[s].Columns;
    // Base is the running total of tiles in all smaller levels, so level 0 keeps 0.
    if (s > 0) rules[s].Base = rules[s - 1].Base + table[s - 1].TileCount;
  }
  return rules;
}

}  // namespace ardentile
