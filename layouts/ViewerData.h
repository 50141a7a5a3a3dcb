#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ardentile {

class TOutputSink;

// The viewer pages need the pyramid's exact geometry, and a page opened from disk may not
// read the XML descriptors; so the job also leaves it as a script the page loads with a
// script tag. Each writes `var ArdentileViewerData = {...};` with the layout, the image's
// name (for the page's title; bytes that are not UTF-8 shown as U+FFFD), the image and tile
// sizes and, per level (index 0 the smallest), width, height, columns, rows and the
// sizes of the last column and row; Zoomify levels also carry their tile-group rule.
// Folder texts end in the separator. Throw std::runtime_error when the file cannot be written.

inline constexpr const char* kZoomifyDataName = "ImageProperties.js";
inline constexpr const char* kDeepZoomDataName = "dzc_output.js";

// Whether a file of the output, by its path, is the data script of a page: the pixel
// layouts' kDataScriptName, or one of those two.
bool IsViewerDataPath(std::string_view path);

// rootFolder: the folder of ImageProperties.xml; writes ImageProperties.js there.
void WriteZoomifyViewerData(TOutputSink& sink, const std::string& rootFolder,
                            const std::string& imageName, uint32_t width, uint32_t height,
                            uint32_t tileWidth, uint32_t tileHeight);

// rootFolder: the img_files folder of the Deep Zoom image; writes dzc_output.js beside
// dzc_output.xml, two folders up.
void WriteDeepZoomViewerData(TOutputSink& sink, const std::string& rootFolder,
                             const std::string& imageName, uint32_t width, uint32_t height,
                             uint32_t tileWidth, uint32_t tileHeight);

}  // namespace ardentile
