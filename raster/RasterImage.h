#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/Failure.h"

namespace ardentile {

enum class TPixelFormat : uint8_t { None = 0, BGR24 = 1 };

// The in-memory 24-bit image: 3 bytes a pixel in the order blue, green, red,
// rows top to bottom, no row padding. Empty means all zero and no buffer.
struct RasterImage {
  int32_t Width = 0;
  int32_t Height = 0;
  TPixelFormat Format = TPixelFormat::None;
  int32_t Size = 0;
  std::vector<uint8_t> Bits;
};

bool IsValidRaster(const RasterImage& image);
bool CreateRaster(int32_t width, int32_t height, RasterImage& image);
void ReleaseRaster(RasterImage& image);
// Raises RasterFailure's loading failure for a JPEG file it cannot decode.
bool LoadRaster(const std::string& path, RasterImage& image);
// The same for a file's bytes read already; path names it in the failure.
bool LoadRasterBytes(const std::vector<uint8_t>& content, const std::string& path,
                     RasterImage& image);
// Decodes the JPEG bytes, which qualified as one by their start.
bool DecodeRaster(const std::vector<uint8_t>& content, const std::string& path, RasterImage& image);
bool PasteRaster(const RasterImage& source, int32_t x, int32_t y, int32_t width, int32_t height,
                 RasterImage& destination, int32_t dstX, int32_t dstY);

// A failure of the raster operations: `action` ("Error while loading images from file"), the
// JPEG file's path when there is one, and the text of the failure behind it, if any, after
// "Exception Message: "; `error` is the system's error number behind it, if any.
TFailure RasterFailure(std::string action, std::string path, const char* reason, int error = 0);

// The text of an error caught while working on a picture, as RasterFailure's reason.
const char* ExceptionReason(const std::exception& error);

// Raises the failure a JPEG file that cannot be written raises, with the underlying reason.
[[noreturn]] void ThrowSavingError(const std::string& path, const char* reason, int error = 0);

}  // namespace ardentile
