#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layouts/TileFileLayouts.h"
#include "raster/Resample.h"
#include "raster/TileFormat.h"

namespace ardentile {

class TOutputSink;
class TTileLevels;

// The destination tile of MergeAndHalve, encoded as the job encodes JPEG; nothing when all
// four sources are missing.
using THalvedTile = std::optional<std::vector<uint8_t>>;

// Loads the up to four tiles of the level above (an empty path, a missing file or one in
// no known format counts as empty), pastes them into one mosaic, halves it (never below 1 pixel)
// and encodes it. Touches no file but the sources, so it may run on any thread; SaveRaster
// writes the result on the job's thread.
// The tiles are read from the store, by their paths in it.
THalvedTile MergeAndHalve(const TOutputStore& store, const std::string& topLeft,
                          const std::string& topRight, const std::string& bottomLeft,
                          const std::string& bottomRight, ScalingFilter filter,
                          const TTileEncoding& jpeg, TResamplePlans* plans = nullptr);

// Writes the tile through the sink as `destination`, replacing a file of that name; writes
// nothing and returns false when there is no tile.
bool SaveRaster(TOutputSink& sink, const std::string& destination, const THalvedTile& tile);

// Builds the lower zoom levels from the full-resolution tiles the namer names (the layout's
// folder is created when `create` is set, exactly where a sequential build would create it);
// returns early, after the status "Tiling aborted", when Stop was requested.
void BuildHalvedLevels(TTileLevels& job, int32_t columns, int32_t rows, uint16_t levelCount,
                       bool fullResolutionIsZero, const TLevelNamer& name);

}  // namespace ardentile
