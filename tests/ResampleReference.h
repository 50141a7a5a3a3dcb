/*
 * Computes the expected image for the resampling tests with plain loops. Nearest picks pixels by
 * fixed-point steps; the other filters blend rows first, then columns, using the production
 * contributor lists, so errors in those lists do not show up here.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/RasterImage.h"
#include "raster/Resample.h"

namespace ardentile::test {

// The resampling rules read as literally as possible: one value at a time, straight loops.
// The production code must agree with it to the bit.
inline RasterImage ReferenceResample(const RasterImage& source, int32_t width, int32_t height,
                                     ScalingFilter filter) {
  RasterImage target;
  CreateRaster(width, height, target);
  auto sourceAt = [&](int64_t x, int64_t y, int c) {
    return source.Bits[(y * source.Width + x) * 3 + c];
  };
  auto targetAt = [&](int64_t x, int64_t y, int c) -> uint8_t& {
    return target.Bits[(y * width + x) * 3 + c];
  };

  if (filter == Nearest) {
    // Steps are in 1/65536 of a pixel, rounded down. From 257 to 128 columns the step is 131584,
    // and column 127 reads source column 254. The 64-bit type keeps widths from 32768 up from
    // overflowing.
    const int64_t stepX = static_cast<int64_t>(source.Width) * 65536 / width;
    const int64_t stepY = static_cast<int64_t>(source.Height) * 65536 / height;
    for (int64_t y = 0; y < height; ++y) {
      for (int64_t x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c)
          targetAt(x, y, c) = sourceAt((x * stepX) >> 16, (y * stepY) >> 16, c);
      }
    }
    return target;
  }

  const auto columnLists = BuildContributorLists(source.Width, width, filter);
  const auto rowLists = BuildContributorLists(source.Height, height, filter);
  // Starts as an inverted range that the pairs below widen to the source columns really used.
  int32_t xmin = source.Width - 1, xmax = 0;
  for (const auto& list : columnLists) {
    for (const auto& pair : list) {
      xmin = std::min(xmin, pair.Pixel);
      xmax = std::max(xmax, pair.Pixel);
    }
  }
  const float inverse255 = 1.0f / 255.0f;
  std::vector<float> rowBuffer(static_cast<std::size_t>(xmax - xmin + 1) * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = xmin; x <= xmax; ++x) {
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (const auto& pair : rowLists[y]) {
          // Multiplying by the inverse and dividing by 255 can differ in the last bit, so this
          // form matters.
          const float value = static_cast<float>(sourceAt(x, pair.Pixel, c)) * inverse255;
          sum += value * pair.Weight;
        }
        rowBuffer[(x - xmin) * 3 + c] = sum;
      }
    }
    for (int32_t i = 0; i < width; ++i) {
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (const auto& pair : columnLists[i])
          sum += rowBuffer[(pair.Pixel - xmin) * 3 + c] * pair.Weight;
        const float scaled = sum * 255.0f;
        // In the default rounding mode ties go to even: 127.5 becomes 128. Negative weights can
        // overshoot, so clamping must precede the cast.
        targetAt(i, y, c) = static_cast<uint8_t>(std::clamp(std::nearbyint(scaled), 0.0f, 255.0f));
      }
    }
  }
  return target;
}

}  // namespace ardentile::test
