#pragma once

#include <memory>

#include "engine/Job.h"

namespace ardentile {

// The levels of the layouts built from pixels (dzi, iiif, xyz), for that job.
std::unique_ptr<TLevelSource> MakePixelLevels(TJob& job);

}  // namespace ardentile
