#pragma once

#include <cstdint>
#include <string>

namespace ardentile {

enum class TJpegPixelOrder { RGB, BGR };

// Writes a baseline JPEG with libjpeg's defaults followed by the quality with force-baseline.
// Returns false (and leaves whatever was written) when the file cannot be created or written.
bool WriteJpegFile(const std::string& path, const uint8_t* pixels, int width, int height,
                   TJpegPixelOrder order, int quality);

}  // namespace ardentile
