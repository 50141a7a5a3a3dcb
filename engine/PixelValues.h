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

}  // namespace ardentile
