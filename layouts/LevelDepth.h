#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layouts/LayoutOption.h"
#include "layouts/PyramidPlan.h"

namespace ardentile {

// How far down a pyramid goes, declared by the layouts whose viewers cope with the levels
// left out: `onepixel` down to a level of one pixel, `onetile` down to the first level that
// fits in one tile, `one` the full resolution alone. The layout takes those of `values`,
// and `defaultValue` without the option.
TLayoutOwnOption DepthOption(std::vector<std::string> values, std::string defaultValue);

// How many of `levels` (full resolution first, each half the one before) a pyramid of that
// depth keeps; the levels keep their numbers.
uint32_t LevelsAtDepth(const std::vector<TLevelPlan>& levels, uint32_t tileSize,
                       const std::string& depth);

}  // namespace ardentile
