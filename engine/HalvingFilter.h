#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "raster/LabelFilter.h"

namespace ardentile {

// Halving by two with a filter: target pixel i is centred on source position 2i + 0.5 (the
// grid of each level centred on the one above, none shifted), and source pixels beyond an
// edge repeat the edge pixel. Target sizes are ceil(n / 2).
struct THalvingKernel {
  int First = 0;               // target i reads sources 2i + First .. 2i + First + taps - 1
  std::vector<float> Weights;  // summing to 1
  // A label filter picks one of the four pixels of each 2 x 2 block instead of weighing
  // them: its two taps across keep both pixels of a pair, each packed whole (PackRgb) into
  // one value of the three a halved pixel has (exact in a float: 24 bits), and its two taps
  // down pick among the four. Its images have three channels, whose values are whole bytes.
  std::optional<TLabelFilter> Label;
};

// filter: 0 nearest (the top-left pixel of each pair), 1 bilinear, 2 bicubic (Catmull-Rom),
// 3 Lanczos-3, the kernels widened to the halving; 4 mode and 5 median of each 2 x 2 block.
THalvingKernel HalvingKernel(int filter);

// One line halved across: `width` source pixels of `channels` floats to ceil(width / 2).
void HalveAcross(const THalvingKernel& kernel, const float* source, uint32_t width, int channels,
                 float* target);
// The same from a line of bytes read as ToValues reads them, without a line of floats between.
void HalveAcross(const THalvingKernel& kernel, const uint8_t* source, uint32_t width, int channels,
                 float* target);

// Target pixels first .. end - 1 alone of those lines, the same values: the source needs to
// hold only the pixels AcrossSources gives, so that slabs of one line are made apart.
void HalveAcross(const THalvingKernel& kernel, const float* source, uint32_t width, int channels,
                 float* target, uint32_t first, uint32_t end);
void HalveAcross(const THalvingKernel& kernel, const uint8_t* source, uint32_t width, int channels,
                 float* target, uint32_t first, uint32_t end);
// The source pixels, first to end, that HalveAcross reads for target pixels first .. end - 1.
std::pair<uint32_t, uint32_t> AcrossSources(const THalvingKernel& kernel, uint32_t width,
                                            uint32_t first, uint32_t end);

// One target line from the source lines the kernel names (rows[t] is the line 2j + First + t,
// already clamped to the image): `count` floats.
void HalveDown(const THalvingKernel& kernel, const float* const* rows, std::size_t count,
               float* target);

}  // namespace ardentile
