#pragma once

#include <cstdint>
#include <string>

#include "layouts/JobFiles.h"
#include "layouts/LevelCount.h"
#include "layouts/OutputSink.h"

namespace ardentile {

// Group folder (ending in the separator) of the tile at level s, column and row counted
// from 1; the group follows the tile's index in the level table, smallest level first.
std::string TileGroupPath(const std::string& root, uint32_t level, uint32_t column, uint32_t row,
                          const TLevelTable& table);

// Zoomify tile name without extension: group folder + "s-x-y" (x, y from 0).
std::string ZoomifyTileName(const std::string& root, uint32_t level, uint32_t x, uint32_t y,
                            const TLevelTable& table);

// root + "ImageProperties.xml", one line ending in CR LF. Throws when it cannot be written.
void WriteImageProperties(TOutputSink& sink, uint32_t width, uint32_t height, uint64_t tileTotal,
                          uint32_t tileWidth, const std::string& root);

// The files of a Zoomify job: the tiles in their groups, the descriptor and its data script.
TLayoutFileRules ZoomifyFileRules(const TJobRecord& record);

}  // namespace ardentile
