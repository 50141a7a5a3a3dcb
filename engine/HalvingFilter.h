#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ardentile {

// Halving by two with a filter: target pixel i is centred on source position 2i + 0.5 (the
// grid of each level centred on the one above, none shifted), and source pixels beyond an
// edge repeat the edge pixel. Target sizes are ceil(n / 2).
struct THalvingKernel {
  int First = 0;               // target i reads sources 2i + First .. 2i + First + taps - 1
  std::vector<float> Weights;  // summing to 1
};

// filter: 0 nearest (the top-left pixel of each pair), 1 bilinear, 2 bicubic (Catmull-Rom),
// 3 Lanczos-3; the kernels widened to the halving.
THalvingKernel HalvingKernel(int filter);

// One line halved across: `width` source pixels of `channels` floats to ceil(width / 2).
void HalveAcross(const THalvingKernel& kernel, const float* source, uint32_t width, int channels,
                 float* target);
// The same from a line of bytes read as ToValues reads them, without a line of floats between.
void HalveAcross(const THalvingKernel& kernel, const uint8_t* source, uint32_t width, int channels,
                 float* target);

// One target line from the source lines the kernel names (rows[t] is the line 2j + First + t,
// already clamped to the image): `count` floats.
void HalveDown(const THalvingKernel& kernel, const float* const* rows, std::size_t count,
               float* target);

}  // namespace ardentile
