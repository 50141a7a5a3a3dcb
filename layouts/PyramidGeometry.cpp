#include "layouts/PyramidGeometry.h"

#include <algorithm>
#include <stdexcept>

namespace ardentile {
namespace {

// One side of a level: `count` tiles, all `full` long but the last.
struct TSide {
  uint32_t Full, Count, Last;
};

TSide FirstSide(uint32_t length, uint32_t tile) {
  const uint32_t count = (length + tile - 1) / tile;
  return {tile, count, length - (count - 1) * tile};
}

// Two full tiles halve to a full tile again; only the last one changes.
TSide HalveSide(const TSide& side) {
  if (side.Count == 1) return {side.Full, 1, std::max(1u, side.Last / 2)};
  if (side.Count % 2 == 0)
    return {side.Full, side.Count / 2, std::max(1u, (side.Full + side.Last) / 2)};
  return {side.Full, side.Count / 2 + 1, std::max(1u, side.Last / 2)};
}

}  // namespace

std::vector<TLevelGeometry> HalvingLevels(uint32_t width, uint32_t height, uint32_t tileWidth,
                                          uint32_t tileHeight, uint32_t halvings) {
  if (width == 0 || height == 0 || tileWidth == 0 || tileHeight == 0)
    throw std::runtime_error("A pyramid needs a non-empty image and tile size.");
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

uint32_t TiledLevelCount(uint32_t width, uint32_t height, uint32_t tileWidth) {
  uint32_t levels = 0;
  for (uint32_t m = std::max(width, height); m > tileWidth; m /= 2) ++levels;
  return levels;
}

uint32_t DeepZoomLevelCount(uint32_t width, uint32_t height) {
  uint32_t levels = 0;
  for (uint32_t m = std::max(width, height); m > 1; m = m / 2 + m % 2) ++levels;
  return levels;
}

std::vector<TZoomifyGroupRule> ZoomifyGroupRules(uint32_t width, uint32_t height,
                                                 uint32_t tileWidth, uint32_t levelCount) {
  std::vector<uint64_t> counts(levelCount + 1);
  std::vector<TZoomifyGroupRule> rules(levelCount + 1);
  uint32_t w = width;
  uint32_t h = height;
  for (uint32_t s = levelCount + 1; s-- > 0; w /= 2, h /= 2) {
    rules[s].Columns = (w + tileWidth - 1) / tileWidth;
    counts[s] = uint64_t{rules[s].Columns} * ((h + tileWidth - 1) / tileWidth);
  }
  for (uint32_t s = 1; s <= levelCount; ++s) rules[s].Base = rules[s - 1].Base + counts[s - 1];
  return rules;
}

}  // namespace ardentile
