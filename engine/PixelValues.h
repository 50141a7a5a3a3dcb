#pragma once

#include <cstddef>
#include <cstdint>

namespace ardentile {

// A pyramid's pixels in float, as its levels are made (alpha premultiplied when there is
// alpha), and as stored in 8 bits.

// One value rounded to a byte: clamped to 0 .. 255, halves rounded up.
uint8_t ToByte(float value);

// `pixels` pixels of `channels` (3, or 4 with alpha) floats to bytes; three-channel lines
// eight values at a time, giving the bytes ToByte gives.
void ToBytes(const float* values, std::size_t pixels, int channels, uint8_t* bytes);

// Bytes to floats, the colours premultiplied by alpha when there are four channels.
void ToValues(const uint8_t* bytes, std::size_t pixels, int channels, float* values);

// One pixel of ToValues; Channels 0 when only `channels` knows.
template <int Channels>
inline void PixelToValues(const uint8_t* bytes, int channels, float* values) {
  const int c = Channels > 0 ? Channels : channels;
  if (c != 4) {
    for (int k = 0; k < c; ++k) values[k] = bytes[k];
    return;
  }
  const float alpha = bytes[3];
  for (int k = 0; k < 3; ++k) values[k] = bytes[k] * alpha / 255.0f;
  values[3] = alpha;
}

}  // namespace ardentile
