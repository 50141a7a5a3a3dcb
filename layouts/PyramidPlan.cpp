/*
 * Works out the sizes and tile grid of each pyramid level, the pixels a tile covers and which
 * tiles hold part of the image. HalvingPlan builds the levels, and the functions that take a plan
 * only read it. TouchesImage and WrittenTiles share one test per axis, so choosing tiles and
 * counting them agree, except that only WrittenTiles looks at WrittenFrom.
 */
#include "layouts/PyramidPlan.h"

#include <algorithm>

#include "layouts/JobFiles.h"

namespace ardentile {

uint32_t CeilLog2(uint64_t n) {
  uint32_t m = 0;
  while ((uint64_t{1} << m) < n) ++m;
  return m;
}

std::vector<TLevelPlan> HalvingPlan(uint32_t width, uint32_t height, uint32_t count,
                                    uint32_t tileSize) {
  std::vector<TLevelPlan> levels;
  levels.reserve(count);
  for (uint32_t index = 0; index < count; ++index) {
    TLevelPlan level;
    level.Index = index;
    level.Width = width;
    level.Height = height;
    // Rounded up so that a partial last tile counts: 1000 pixels in tiles of 256 give 4 columns.
    // tileSize must not be 0.
    level.Columns = (width + tileSize - 1) / tileSize;
    level.Rows = (height + tileSize - 1) / tileSize;
    levels.push_back(level);
    // Half of ceil(n / 2^k), rounded up, is ceil(n / 2^(k+1)).
    width = (width + 1) / 2;
    height = (height + 1) / 2;
  }
  return levels;
}

std::optional<uint32_t> IndexOfNumber(const TPyramidPlan& plan, uint32_t number) {
  for (const TLevelPlan& level : plan.Levels)
    if (level.Number >= 0 && static_cast<uint32_t>(level.Number) == number) return level.Index;
  return std::nullopt;
}

namespace {

// Whether tile `tile` of a level reaches the image's span on one axis: its start halved
// down, its end halved up.
bool TouchesSpan(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t start, uint32_t size,
                 uint32_t tile) {
  // Image pixels 100 to 149 at index 2 give first 25 and end 38: with tiles of 10, tiles 2 and 3
  // touch, while tile 4 starts at 40 and does not.
  const uint64_t first = start >> level.Index;
  const uint64_t end = ((uint64_t{start} + size - 1) >> level.Index) + 1;
  const uint64_t from = uint64_t{tile} * plan.TileSize;
  return from < end && from + plan.TileSize > first;
}

}  // namespace

bool TouchesImage(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t column,
                  uint32_t row) {
  return TouchesSpan(plan, level, plan.ImageX, plan.Width, column) &&
         TouchesSpan(plan, level, plan.ImageY, plan.Height, row);
}

uint64_t WrittenTiles(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t firstRow,
                      uint32_t endRow) {
  if (level.Index < plan.WrittenFrom) return 0;
  uint64_t columns = 0, rows = 0;
  for (uint32_t column = 0; column < level.Columns; ++column)
    columns += TouchesSpan(plan, level, plan.ImageX, plan.Width, column) ? 1 : 0;
  for (uint32_t row = firstRow; row < std::min(endRow, level.Rows); ++row)
    rows += TouchesSpan(plan, level, plan.ImageY, plan.Height, row) ? 1 : 0;
  // Columns and rows are tested independently, so the touched tiles form a rectangle and the
  // product counts them.
  return columns * rows;
}

bool TakeNumber(std::string_view& text, char stop, uint32_t& value) {
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end < text.size() && text[end] != stop) return false;
  if (!ParseDecimal(text.substr(0, end), value)) return false;
  // With stop '_', "12_7" leaves "7"; both "12" and "12_" leave nothing, so the caller cannot tell
  // those two apart.
  text.remove_prefix(std::min(end + 1, text.size()));
  return true;
}

TTileBox TileBox(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t column, uint32_t row) {
  const auto span = [&](uint32_t index, uint32_t size, uint32_t& start, uint32_t& length) {
    const uint64_t from = uint64_t{index} * plan.TileSize;
    // Tile 0 has no neighbour before it to reach into. With tiles of 254, overlap 1 and a side of
    // 600, tile 1 covers 253 to 508 and tile 2 is cropped to 507 to 599. The index must lie within
    // the level, or end - first wraps.
    const uint64_t first = index > 0 ? from - plan.Overlap : from;
    const uint64_t end = std::min<uint64_t>(from + plan.TileSize + plan.Overlap, size);
    start = static_cast<uint32_t>(first);
    length = static_cast<uint32_t>(end - first);
  };
  TTileBox box;
  span(column, level.Width, box.X, box.Width);
  span(row, level.Height, box.Y, box.Height);
  return box;
}

}  // namespace ardentile
