/*
 * Converts lines of pixels between stored bytes and floats. Three-channel lines are treated as a
 * flat run of values, while four-channel lines go pixel by pixel because each colour depends on
 * its pixel's alpha. No state is kept between calls.
 */
#include "engine/PixelValues.h"

#include <algorithm>
#include <cstring>

namespace ardentile {
namespace {

using TLanes = float __attribute__((vector_size(8 * sizeof(float))));
using TLaneInts = int32_t __attribute__((vector_size(8 * sizeof(int32_t))));

// ToByte eight values at a time: the same comparisons, the same addition and the same
// truncation, so the same bytes.
__attribute__((target_clones("avx2", "default"))) void RoundToBytes(const float* values,
                                                                    std::size_t count,
                                                                    uint8_t* bytes) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    TLanes value;
    // Copied rather than read through a vector pointer, as values + i need not be aligned for one.
    std::memcpy(&value, values + i, sizeof value);
    value = value < 0.0f ? TLanes{} : value;
    value = 255.0f < value ? TLanes{} + 255.0f : value;
    // The clamp comes first, so the largest sum is 255.5, which truncates to 255 and fits a byte.
    const TLaneInts rounded = __builtin_convertvector(value + 0.5f, TLaneInts);
    for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(rounded[k]);
  }
  for (; i < count; ++i) bytes[i] = ToByte(values[i]);
}

}  // namespace

uint8_t ToByte(float value) {
  return static_cast<uint8_t>(static_cast<int>(std::clamp(value, 0.0f, 255.0f) + 0.5f));
}

// Float pixels (alpha premultiplied when there is alpha) to 8-bit pixels as stored.
void ToBytes(const float* values, std::size_t pixels, int channels, uint8_t* bytes) {
  if (channels == 3) {
    RoundToBytes(values, pixels * 3, bytes);
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    const float* v = values + i * 4;
    const uint8_t alpha = ToByte(v[3]);
    // Divides by the unrounded alpha, which the colours carry: colour 64 under alpha 128 gives
    // 127.5, stored as 128. An alpha below 0.5 rounds to 0 and clears the colours, which also
    // avoids dividing by zero.
    const float scale = alpha == 0 ? 0.0f : 255.0f / v[3];
    for (int c = 0; c < 3; ++c) bytes[i * 4 + c] = ToByte(v[c] * scale);
    bytes[i * 4 + 3] = alpha;
  }
}

void ToValues(const uint8_t* bytes, std::size_t pixels, int channels, float* values) {
  if (channels == 3) {
    for (std::size_t i = 0; i < pixels * 3; ++i) values[i] = bytes[i];
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) PixelToValues<4>(bytes + i * 4, 4, values + i * 4);
}

}  // namespace ardentile
