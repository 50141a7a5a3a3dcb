#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "layouts/JobFiles.h"
#include "layouts/Layout.h"

namespace ardentile {

// The record of a job of a layout built from pixels: the plan's settings that decide its
// files and their bytes, and the input's size and modification time. keepColours: the tiles
// carry the input's own colour profile.
TJobRecord PyramidJobRecord(const TPixelLayout& layout, const TPyramidPlan& plan,
                            const std::filesystem::path& input, bool keepColours);

// The plan a record describes; nothing when it is not a record a job of the layout writes.
std::optional<TPyramidPlan> PyramidPlanOf(const TPixelLayout& layout, const TJobRecord& record);

// The tiles of such a job, worked out from its plan: tiles are read back from their paths
// and checked against the plan. Nothing when the record is not one of the layout's.
std::optional<TJobTiles> PyramidTiles(const TPixelLayout& layout, const TJobRecord& record);

}  // namespace ardentile
