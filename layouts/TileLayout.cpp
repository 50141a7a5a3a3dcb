/*
 * Gives tile-built layouts their default level counting and closing message, and finds the layout
 * that belongs to a viewer choice.
 */
#include "layouts/TileLayout.h"

#include "source/VorelUtils.h"

namespace ardentile {

void TTileLayout::CountLevels(TTileJobState& state) const {
  // Stored first because FillLevelTable takes the count from the state.
  state.LevelCount = ardentile::CountLevels(state.Width, state.Height, state.TileWidth);
  FillLevelTable(state.LevelTable, state.LevelCount, state.Width, state.Height, state.TileWidth);
}

std::string TTileLayout::CompletedStatus(const TTileJobState&, uint64_t tilesWritten) const {
  return "Tiling completed. " + FormatGrouped(static_cast<int64_t>(tilesWritten)) +
         " tiles created";
}

const TTileLayout& TileLayoutOf(TViewerLayout choice) {
  for (const TLayout* layout : Layouts())
    if (layout->Pipeline() == TLayoutPipeline::Tiles) {
      // The pipeline test must come before this unchecked cast: it relies on every layout
      // reporting Tiles being a TTileLayout.
      const auto& tiles = static_cast<const TTileLayout&>(*layout);
      if (tiles.Choice() == choice) return tiles;
    }
  // A choice that no listed layout claims falls back to this one rather than failing.
  return NoneLayout();
}

}  // namespace ardentile
