#pragma once

#include <cstdint>
#include <string>

#include "layouts/JobFiles.h"
#include "layouts/OutputSink.h"

namespace ardentile {

// The namespace of the published Deep Zoom 2009 schema.
inline constexpr const char* kDeepZoomNamespace = "http://schemas.microsoft.com/deepzoom/2009";

// root + level + separator.
std::string DeepZoomLevelPath(const std::string& root, uint32_t level);

// Deep Zoom tile name without extension: level folder + "x_y".
std::string DeepZoomTileName(const std::string& root, uint32_t level, uint32_t x, uint32_t y);

// root + "../img.xml" and root + "../../dzc_output.xml". Throw when they cannot be written.
void WriteDeepZoomImage(TOutputSink& sink, uint32_t width, uint32_t height,
                        const std::string& root);
void WriteDeepZoomCollection(TOutputSink& sink, uint32_t width, uint32_t height, uint32_t tileWidth,
                             const std::string& root);

// The files of a Deep Zoom job: one folder of tiles per level, the two descriptors and the
// data script.
TLayoutFileRules DeepZoomFileRules(const TJobRecord& record);

}  // namespace ardentile
