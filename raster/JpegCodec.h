#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Failure.h"
#include "raster/TileFormat.h"

namespace ardentile {

// RGB and BGR: 3 bytes a pixel. RGBX: 4 bytes a pixel, the fourth ignored when encoding and
// 255 when decoding.
enum class TJpegPixelOrder { RGB, BGR, RGBX };

// The one JPEG encoder: a baseline JPEG with libjpeg's defaults followed by the quality with
// force-baseline, the chroma and the profile of the encoding, kept in memory. A quality
// outside 1..100 is written as 90. Rows lie pixels.Stride bytes apart, 3 or 4 bytes a pixel
// as the order says. Raises TFailure "Cannot encode JPEG" with libjpeg's reason.
std::vector<uint8_t> EncodeJpeg(const TTilePixels& pixels, TJpegPixelOrder order,
                                const TTileEncoding& encoding);
// The same for rows with no padding.
std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, int width, int height, TJpegPixelOrder order,
                                const TTileEncoding& encoding);

// A decoded picture, rows top to bottom, in the order asked for.
struct TJpegPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
};

// The largest picture DecodeJpeg accepts, in bytes of pixels: far above the largest mosaic the
// engine makes (2048 x 2048), far below what a hostile header could claim.
inline constexpr uint64_t kMaxJpegPictureBytes = uint64_t{1} << 28;

// The one JPEG decoder: a whole file held in memory, libjpeg's default settings at full
// scale, pixels blue, green, red unless asked otherwise (RGB is not asked for). Data that
// cannot be decoded, truncated or damaged data included, raises TFailure "Cannot decode
// JPEG" with libjpeg's reason.
TJpegPicture DecodeJpeg(std::span<const uint8_t> file,
                        TJpegPixelOrder order = TJpegPixelOrder::BGR);
inline TJpegPicture DecodeJpeg(const uint8_t* data, std::size_t size) {
  return DecodeJpeg(std::span<const uint8_t>(data, size));
}

}  // namespace ardentile
