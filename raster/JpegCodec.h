#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/TileFormat.h"

namespace ardentile {

enum class TJpegPixelOrder { RGB, BGR };

// Raised by the throwing codec calls; the text is libjpeg's own message or the system's reason.
class JpegCodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a baseline JPEG with libjpeg's defaults followed by the quality with force-baseline,
// the chroma and the profile of the encoding. A quality outside 1..100 is written as 90.
// Returns false (and leaves whatever was written) when the file cannot be created or written.
bool WriteJpegFile(const std::string& path, const uint8_t* pixels, int width, int height,
                   TJpegPixelOrder order, const TTileEncoding& encoding);

// The same as WriteJpegFile, but a failure raises JpegCodecError with its reason.
void WriteJpegFileOrThrow(const std::string& path, const uint8_t* pixels, int width, int height,
                          TJpegPixelOrder order, const TTileEncoding& encoding);

// The same JPEG as WriteJpegFile, kept in memory. Raises JpegCodecError on failure.
std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, int width, int height, TJpegPixelOrder order,
                                const TTileEncoding& encoding);

// A decoded picture, 3 bytes a pixel in the order blue, green, red, rows top to bottom.
struct TJpegPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
};

// The largest picture DecodeJpeg accepts, in bytes of pixels: far above the largest mosaic the
// engine makes (2048 x 2048), far below what a hostile header could claim.
inline constexpr uint64_t kMaxJpegPictureBytes = uint64_t{1} << 28;

// Decodes a whole JPEG file held in memory with libjpeg's default settings at full scale.
// Data that cannot be decoded, truncated data included, raises JpegCodecError.
TJpegPicture DecodeJpeg(const uint8_t* data, std::size_t size);

}  // namespace ardentile
