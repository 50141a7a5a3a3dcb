#include "layouts/ZoomifyLayout.h"

#include "layouts/FolderPath.h"
#include "layouts/TextFile.h"

namespace ardentile {

std::string TileGroupPath(const std::string& root, uint32_t level, uint32_t column, uint32_t row,
                          const TLevelTable& table, bool createFolder) {
  uint64_t index = 0;
  for (uint32_t s = 0; s < level && s < table.size(); ++s) index += table[s].TileCount;
  const uint32_t columns = level < table.size() ? table[level].Columns : 0;
  if (row > 1) index += static_cast<uint64_t>(row - 1) * columns;
  index += column;
  const uint64_t group = (index - 1) >> 8;
  const std::string folder = root + "TileGroup" + std::to_string(group);
  if (createFolder) EnsureFolder(folder);
  return folder + kSep;
}

std::string ZoomifyTileName(const std::string& root, uint32_t level, uint32_t x, uint32_t y,
                            const TLevelTable& table, bool createFolder) {
  return TileGroupPath(root, level, x + 1, y + 1, table, createFolder) + std::to_string(level) +
         "-" + std::to_string(x) + "-" + std::to_string(y);
}

void WriteImageProperties(uint32_t width, uint32_t height, uint64_t tileTotal, uint32_t tileWidth,
                          const std::string& root) {
  WriteTextLines(
      root + "ImageProperties.xml",
      {"<IMAGE_PROPERTIES WIDTH=\"" + std::to_string(width) + "\" HEIGHT=\"" +
       std::to_string(height) + "\" NUMTILES=\"" + std::to_string(tileTotal) +
       "\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"" + std::to_string(tileWidth) + "\" />"});
}

}  // namespace ardentile
