/*
 * Declares the shared depth option and turns its value into the number of levels kept, counted
 * from the full resolution.
 */
#include "layouts/LevelDepth.h"

#include <algorithm>
#include <utility>

namespace ardentile {

TLayoutOwnOption DepthOption(std::vector<std::string> values, std::string defaultValue) {
  return WordOption(
      "depth", std::move(values), std::move(defaultValue),
      "how far down the levels go: to one pixel, to one tile, or the full resolution alone");
}

uint32_t LevelsAtDepth(const std::vector<TLevelPlan>& levels, uint32_t tileSize,
                       const std::string& depth) {
  const auto count = static_cast<uint32_t>(levels.size());
  if (depth == "one") return std::min<uint32_t>(count, 1);
  if (depth != "onetile") return count;
  // With tiles of 256, levels 1000x600, 500x300 and 250x150 give 3: both sides must fit.
  for (uint32_t k = 0; k < count; ++k)
    if (levels[k].Width <= tileSize && levels[k].Height <= tileSize) return k + 1;
  return count;
}

}  // namespace ardentile
