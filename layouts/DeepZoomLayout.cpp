#include "layouts/DeepZoomLayout.h"

#include "layouts/FolderPath.h"
#include "layouts/TextFile.h"

namespace ardentile {

std::string DeepZoomLevelPath(const std::string& root, uint32_t level, bool createFolder) {
  const std::string folder = root + std::to_string(level);
  if (createFolder) EnsureFolder(folder);
  return folder + kSep;
}

std::string DeepZoomTileName(const std::string& root, uint32_t level, uint32_t x, uint32_t y,
                             bool createFolder) {
  return DeepZoomLevelPath(root, level, createFolder) + std::to_string(x) + "_" + std::to_string(y);
}

void WriteDeepZoomImage(uint32_t width, uint32_t height, const std::string& root) {
  WriteTextLines(root + ".." + kSep + "img.xml",
                 {std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Image TileSize=\"256\" "
                              "Overlap=\"0\" Format=\"jpg\" ServerFormat=\"Default\" xmlns=\"") +
                  kDeepZoomNamespace + "\"><Size Width=\"" + std::to_string(width) +
                  "\" Height=\"" + std::to_string(height) + "\" /></Image>"});
}

void WriteDeepZoomCollection(uint32_t width, uint32_t height, uint32_t tileWidth,
                             const std::string& root) {
  const std::string up = std::string("..") + kSep;
  WriteTextLines(root + up + up + "dzc_output.xml",
                 {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                  "<Collection MaxLevel=\"8\" TileSize=\"" + std::to_string(tileWidth) +
                      "\" Format=\"jpg\" NextItemId=\"1\" ServerFormat=\"Default\" xmlns=\"" +
                      kDeepZoomNamespace + "\">",
                  "  <Items>", "    <I Id=\"0\" N=\"0\" Source=\"dzc_output_images/img.xml\">",
                  "      <Size Width=\"" + std::to_string(width) + "\" Height=\"" +
                      std::to_string(height) + "\" />",
                  "      <Viewport Width=\"1\" X=\"-0\" Y=\"-0\" />", "    </I>", "  </Items>",
                  "</Collection>"});
}

}  // namespace ardentile
