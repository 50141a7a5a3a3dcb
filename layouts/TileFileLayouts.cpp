/*
 * Holds the parts the tile-file layouts share: the level count and table of a job, its closing
 * status, the option limits and the making of folders. They work on the job state handed in and
 * keep nothing of their own.
 */
#include "layouts/TileFileLayouts.h"

#include "source/VorelUtils.h"

namespace ardentile {

void TTileFileLayout::CountLevels(TTileJobState& state) const {
  // The qualified name picks the free function over this member. The count is stored first because
  // the table is filled from it.
  state.LevelCount = ardentile::CountLevels(state.Width, state.Height, state.TileWidth);
  FillLevelTable(state.LevelTable, state.LevelCount, state.Width, state.Height, state.TileWidth);
}

std::string TTileFileLayout::CompletedStatus(const TTileJobState&, uint64_t tilesWritten) const {
  return "Tiling completed. " + FormatGrouped(static_cast<int64_t>(tilesWritten)) +
         " tiles created";
}

TLayoutLimits TileLayoutLimits(std::string_view name, bool fixedSize) {
  TLayoutLimits limits;
  if (!fixedSize) {
    // A fixed-size layout leaves these three at their defaults and sets OverridesTileSize instead.
    limits.TileSizes = {128, 256, 512, 1024};
    limits.MinTileSize = 128;
    limits.MaxTileSize = 1024;
  }
  limits.OverridesTileSize = fixedSize;
  limits.MinQuality = 5;
  // The container is the output's, whichever layout fills it.
  limits.Options = static_cast<uint32_t>(TLayoutOption::Container);
  limits.IgnoredBecause =
      "the " + std::string(name) + " layout writes JPEG tiles (4:2:0) into a folder";
  return limits;
}

void MakeJobFolder(const TTileJobState& state, const std::string& folder) {
  if (state.Store != nullptr) state.Store->MakeFolder(folder);
}

}  // namespace ardentile
