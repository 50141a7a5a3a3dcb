#pragma once

#include <cstdint>
#include <string>

namespace ardentile {

void WriteZoomifyViewerData(const std::string& rootFolder, uint32_t width, uint32_t height,
                            uint32_t tileWidth, uint32_t tileHeight);
void WriteDeepZoomViewerData(const std::string& rootFolder, uint32_t width, uint32_t height,
                             uint32_t tileWidth, uint32_t tileHeight);

}  // namespace ardentile
