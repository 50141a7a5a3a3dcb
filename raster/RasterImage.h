#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/TileFormat.h"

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

// Raised when a file a decoder accepted cannot be decoded, a file cannot be written,
// or memory runs out; the text is the one the user sees.
class RasterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsValidRaster(const RasterImage& image);
bool CreateRaster(int32_t width, int32_t height, RasterImage& image);
void ReleaseRaster(RasterImage& image);
bool LoadRaster(const std::string& path, RasterImage& image);
// JPEG at the encoding's quality and with its profile.
bool SaveRaster(const std::string& path, const RasterImage& image, const TTileEncoding& jpeg);
bool PasteRaster(const RasterImage& source, int32_t x, int32_t y, int32_t width, int32_t height,
                 RasterImage& destination, int32_t dstX, int32_t dstY);

// Raises the error a save that failed raises, with the underlying reason.
[[noreturn]] void ThrowSavingError(const std::string& path, const char* reason);

}  // namespace ardentile
