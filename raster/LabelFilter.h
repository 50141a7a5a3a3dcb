#pragma once

#include <cstddef>
#include <cstdint>

namespace ardentile {

// Shrinking a label image (classes, segment ids, a land-use map), where a pixel between two
// labels means nothing: every output pixel is one of the pixels it stands for, whole.
enum class TLabelFilter { Mode, Median };

// An RGB pixel as one number, 0xRRGGBB.
inline uint32_t PackRgb(const uint8_t* rgb) {
  return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
}
inline void UnpackRgb(uint32_t pixel, uint8_t* rgb) {
  rgb[0] = static_cast<uint8_t>(pixel >> 16);
  rgb[1] = static_cast<uint8_t>(pixel >> 8);
  rgb[2] = static_cast<uint8_t>(pixel);
}

// The pixel that stands for `count` (at least 1) packed pixels, in reading order. Mode: the
// most frequent, the first of them in reading order on a tie (so four different pixels give
// the top-left one, as the nearest filter does). Median: the lower middle one ordered by
// the sum of its channels, then by its packed value, so that a grey image's is its median
// value.
uint32_t PickLabel(const uint32_t* pixels, std::size_t count, TLabelFilter filter);

}  // namespace ardentile
