/*
 * Plans the levels of layouts built from pixels and says which pixels each tile covers. Plan fills
 * in defaults, checks them against the layout's limits, and then asks the layout for its level
 * count and level numbers; HalvingPlan supplies the sizes, full resolution first. TileBox later
 * cuts a level by that plan. The lookups at the end pick the pixel-built layouts out of Layouts().
 */
#include "layouts/PyramidLayout.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "layouts/PyramidFiles.h"
#include "raster/TileFormat.h"

namespace ardentile {

// The smallest m with 2^m at least n: 5 gives 3, and 0 and 1 give 0. For n up to 2^63 the shift
// stays below 64.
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
    // Rounding up counts a partly filled last tile as a whole one: 1000 pixels in tiles of 256
    // make 4 columns.
    level.Columns = (width + tileSize - 1) / tileSize;
    level.Rows = (height + tileSize - 1) / tileSize;
    levels.push_back(level);
    // Half of ceil(n / 2^k), rounded up, is ceil(n / 2^(k+1)).
    width = (width + 1) / 2;
    height = (height + 1) / 2;
  }
  return levels;
}

// Reads the digits up to stop, or up to the end of the text, and removes them along with the stop:
// 12_34 with stop _ gives 12 and leaves 34. On failure the text is left as it was, so a caller can
// try another reading.
bool TakeNumber(std::string_view& text, char stop, uint32_t& value) {
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end < text.size() && text[end] != stop) return false;
  if (!ParseDecimal(text.substr(0, end), value)) return false;
  text.remove_prefix(std::min(end + 1, text.size()));
  return true;
}

TTileBox TileBox(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t column, uint32_t row) {
  const auto span = [&](uint32_t index, uint32_t size, uint32_t& start, uint32_t& length) {
    // With tiles of 254, an overlap of 1 and a side of 1000, tile 0 covers 0 to 255, tile 1 covers
    // 253 to 509 and tile 3 covers 761 to 1000, ends excluded. The sums are 64-bit so that they
    // cannot wrap before being cut to the side. The index must lie within the level, or the end
    // would fall before the start.
    const uint64_t from = uint64_t{index} * plan.TileSize;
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

TPyramidPlan TPyramidLayout::Plan(uint32_t width, uint32_t height,
                                  const TJobSettings& settings) const {
  const TLayoutLimits limits = Limits();
  TPyramidPlan plan;
  plan.Settings = settings;
  // A tile size of 0 and a negative overlap stand for the layout's defaults. They are replaced
  // before the checks, as the overlap is cast to unsigned there and a negative one would look
  // huge.
  if (plan.Settings.TileSize == 0) plan.Settings.TileSize = limits.DefaultTileSize;
  if (plan.Settings.Overlap < 0) plan.Settings.Overlap = static_cast<int>(limits.DefaultOverlap);
  const uint32_t tileSize = plan.Settings.TileSize;
  if (!limits.TakesTileSize(tileSize))
    throw std::invalid_argument("tile size " + std::to_string(tileSize) + " is outside " +
                                std::to_string(limits.MinTileSize) + " to " +
                                std::to_string(limits.MaxTileSize) + " for the layout " +
                                std::string(Name()));
  if (static_cast<uint32_t>(plan.Settings.Overlap) > limits.MaxOverlap)
    throw std::invalid_argument("overlap " + std::to_string(plan.Settings.Overlap) + " is above " +
                                std::to_string(limits.MaxOverlap) + " for the layout " +
                                std::string(Name()));
  const TTileFormat* format = FindTileFormat(settings.Format);
  if (format == nullptr) throw std::invalid_argument("unknown tile format " + settings.Format);
  plan.ImageName = settings.Input.stem().string();
  plan.Extension = format->Extension();
  plan.Width = width;
  plan.Height = height;
  plan.TileSize = tileSize;
  plan.Overlap = static_cast<uint32_t>(plan.Settings.Overlap);
  plan.Padded = Padded();
  const uint32_t count = LevelCount(width, height, tileSize);
  plan.Levels = HalvingPlan(width, height, count, tileSize);
  // Numbers are given after the count is known, since a layout may number its levels from the
  // smallest up.
  for (TLevelPlan& level : plan.Levels) level.Number = LevelNumber(level.Index, count);
  return plan;
}

TJobSettings TPyramidLayout::FileSettings(TJobSettings settings) const {
  // A layout whose files depend on these two has to override this, or its job records would lose
  // them.
  settings.IiifVersion = 0;
  settings.IiifId.clear();
  return settings;
}

std::optional<TJobTiles> TPyramidLayout::FileTiles(const TJobRecord& record) const {
  return PyramidTiles(*this, record);
}

const std::vector<const TPyramidLayout*>& PyramidLayouts() {
  // Built once, on the first call, and kept in the order of Layouts().
  static const std::vector<const TPyramidLayout*> layouts = [] {
    std::vector<const TPyramidLayout*> pixels;
    for (const TLayout* layout : Layouts())
      if (layout->LevelOrigin() == TLevelOrigin::Pixels)
        pixels.push_back(static_cast<const TPyramidLayout*>(layout));
    return pixels;
  }();
  return layouts;
}

const TPyramidLayout* FindPyramidLayout(std::string_view name) {
  const auto same = [&](std::string_view other) {
    // This form of equal compares the lengths too, so a mere beginning of a name does not match.
    // The casts to unsigned char are needed because tolower is undefined for negative values.
    return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  };
  for (const TPyramidLayout* layout : PyramidLayouts())
    if (same(layout->Name())) return layout;
  return nullptr;
}

}  // namespace ardentile
