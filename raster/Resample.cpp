#include "raster/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace ardentile {
namespace {

constexpr float kPi = 3.14159265358979323846f;
// A channel value v is read as v × kInverse255, the factor itself in single precision.
constexpr float kInverse255 = 1.0f / 255.0f;

float Sinc(float t) {
  if (t == 0.0f) return 1.0f;
  const float x = t * kPi;
  return static_cast<float>(std::sin(static_cast<double>(x))) / x;
}

float Kernel(ScalingFilter filter, float x) {
  const float a = std::fabs(x);
  switch (filter) {
    case Bilinear:
      return a < 1.0f ? 1.0f - a : 0.0f;
    case Bicubic:
      if (a < 1.0f) return 0.5f * (2.0f + a * a * (3.0f * a - 5.0f));
      if (a < 2.0f) return 0.5f * (4.0f + a * (-8.0f + a * (5.0f - a)));
      return 0.0f;
    case Lanczos:
      return a < 3.0f ? Sinc(a) * Sinc(a / 3.0f) : 0.0f;
    default:
      return 0.0f;
  }
}

float Radius(ScalingFilter filter) {
  switch (filter) {
    case Bilinear:
      return 1.0f;
    case Bicubic:
      return 2.0f;
    default:
      return 3.0f;
  }
}

bool IsKnownFilter(ScalingFilter filter) {
  return filter >= Nearest && filter <= Lanczos;
}

// ---- The separable filters, 8 target rows at a time ----
//
// The vertical pass of a block of 8 target rows runs across the row's channel values, so all
// lanes share one weight. Its results are transposed so that the row buffer holds, for every
// channel value of the span, the 8 rows side by side; the horizontal pass then runs the
// column lists over all 8 rows at once with one weight per pair, whatever the lists look like.
// Every lane performs exactly the single-precision operations of the plain per-value loops,
// in the same order, so the results do not depend on the vector width.

constexpr int kLanes = 8;
using TLanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using TLaneMask = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using TBytes = uint8_t __attribute__((vector_size(kLanes)));

#define ARDENTILE_INLINE inline __attribute__((always_inline))

// Loads up to 8 channel values as floats, zero beyond `count`.
ARDENTILE_INLINE void LoadValues(const uint8_t* from, int count, TLanes& values) {
  TBytes bytes = {};
  std::memcpy(&bytes, from, static_cast<std::size_t>(count));
  values = __builtin_convertvector(bytes, TLanes);
}

ARDENTILE_INLINE void Transpose(TLanes (&m)[kLanes]) {
  const TLaneMask low = {0, 8, 1, 9, 4, 12, 5, 13}, high = {2, 10, 3, 11, 6, 14, 7, 15};
  const TLaneMask pairLow = {0, 1, 8, 9, 4, 5, 12, 13}, pairHigh = {2, 3, 10, 11, 6, 7, 14, 15};
  const TLaneMask halfLow = {0, 1, 2, 3, 8, 9, 10, 11}, halfHigh = {4, 5, 6, 7, 12, 13, 14, 15};
  TLanes t[kLanes], u[kLanes];
  for (int i = 0; i < kLanes; i += 2) {
    t[i] = __builtin_shuffle(m[i], m[i + 1], low);
    t[i + 1] = __builtin_shuffle(m[i], m[i + 1], high);
  }
  for (int i = 0; i < kLanes; i += 4) {
    u[i] = __builtin_shuffle(t[i], t[i + 2], pairLow);
    u[i + 1] = __builtin_shuffle(t[i], t[i + 2], pairHigh);
    u[i + 2] = __builtin_shuffle(t[i + 1], t[i + 3], pairLow);
    u[i + 3] = __builtin_shuffle(t[i + 1], t[i + 3], pairHigh);
  }
  for (int i = 0; i < 4; ++i) {
    m[i] = __builtin_shuffle(u[i], u[i + 4], halfLow);
    m[i + 4] = __builtin_shuffle(u[i], u[i + 4], halfHigh);
  }
}

struct TPassSetup {
  const uint8_t* Source;     // first channel value of column xmin in row 0
  std::size_t SourceStride;  // bytes per source row
  int32_t SpanValues;        // channel values from column xmin to xmax
  const TContributorList* RowLists;
  const TContributorList* ColumnLists;
  int32_t TargetWidth;
  uint8_t* Target;
  std::size_t TargetStride;
  TLanes* RowBuffer;  // SpanValues entries, 8 target rows each
};

// Target rows firstRow .. firstRow + rows - 1 (rows at most 8).
__attribute__((target_clones("avx2", "default"))) void ResampleBlock(const TPassSetup& setup,
                                                                     int32_t firstRow, int rows) {
  const TLanes inverse255 = TLanes{} + kInverse255;
  for (int32_t k0 = 0; k0 < setup.SpanValues; k0 += kLanes) {
    const int count = std::min(kLanes, setup.SpanValues - k0);
    TLanes sums[kLanes] = {};
    for (int r = 0; r < rows; ++r) {
      for (const TContributor& pair : setup.RowLists[firstRow + r]) {
        TLanes values;
        LoadValues(setup.Source + pair.Pixel * setup.SourceStride + k0, count, values);
        sums[r] += values * inverse255 * pair.Weight;
      }
    }
    Transpose(sums);
    std::copy(sums, sums + count, setup.RowBuffer + k0);
  }

  for (int32_t i = 0; i < setup.TargetWidth; ++i) {
    const TContributorList& list = setup.ColumnLists[i];
    for (int channel = 0; channel < 3; ++channel) {
      const TLanes* column = setup.RowBuffer + channel;
      TLanes sum = {};
      for (const TContributor& pair : list) sum += column[pair.Pixel * 3] * pair.Weight;
      // Clamping before rounding gives the same result as after, the bounds being integers;
      // adding and taking away 2^23 rounds to the nearest integer, ties to even.
      TLanes scaled = sum * 255.0f;
      scaled = scaled < 0.0f ? TLanes{} : scaled;
      scaled = scaled > 255.0f ? TLanes{} + 255.0f : scaled;
      scaled = (scaled + 8388608.0f) - 8388608.0f;
      const TLaneMask rounded = __builtin_convertvector(scaled, TLaneMask);
      uint8_t* target = setup.Target + firstRow * setup.TargetStride + i * 3 + channel;
      for (int r = 0; r < rows; ++r)
        target[r * setup.TargetStride] = static_cast<uint8_t>(rounded[r]);
    }
  }
}

void ResampleFiltered(const RasterImage& source, RasterImage& target, ScalingFilter filter) {
  auto columnLists = BuildContributorLists(source.Width, target.Width, filter);
  const auto rowLists = BuildContributorLists(source.Height, target.Height, filter);
  int32_t xmin = source.Width, xmax = 0;
  for (const auto& list : columnLists) {
    for (const auto& pair : list) {
      xmin = std::min(xmin, pair.Pixel);
      xmax = std::max(xmax, pair.Pixel);
    }
  }
  // The horizontal pass names columns relative to the start of the row buffer.
  for (auto& list : columnLists) {
    for (auto& pair : list) pair.Pixel -= xmin;
  }
  TPassSetup setup;
  setup.SourceStride = static_cast<std::size_t>(source.Width) * 3;
  setup.Source = source.Bits.data() + static_cast<std::size_t>(xmin) * 3;
  setup.SpanValues = (xmax - xmin + 1) * 3;
  setup.RowLists = rowLists.data();
  setup.ColumnLists = columnLists.data();
  setup.TargetWidth = target.Width;
  setup.Target = target.Bits.data();
  setup.TargetStride = static_cast<std::size_t>(target.Width) * 3;
  std::vector<TLanes> rowBuffer(static_cast<std::size_t>(setup.SpanValues));
  setup.RowBuffer = rowBuffer.data();
  for (int32_t y = 0; y < target.Height; y += kLanes) {
    ResampleBlock(setup, y, std::min(kLanes, target.Height - y));
  }
}

// Whole pixels are copied: no arithmetic on values and no floating point.
void ResampleNearest(const RasterImage& source, RasterImage& target) {
  std::vector<std::size_t> columnOffsets;
  for (const auto& list : BuildContributorLists(source.Width, target.Width, Nearest)) {
    columnOffsets.push_back(static_cast<std::size_t>(list.front().Pixel) * 3);
  }
  const auto rowLists = BuildContributorLists(source.Height, target.Height, Nearest);
  uint8_t* to = target.Bits.data();
  for (const auto& rowList : rowLists) {
    const uint8_t* row =
        source.Bits.data() + static_cast<std::size_t>(rowList.front().Pixel) * source.Width * 3;
    for (std::size_t offset : columnOffsets) {
      std::memcpy(to, row + offset, 3);
      to += 3;
    }
  }
}

}  // namespace

std::vector<TContributorList> BuildContributorLists(int32_t sourceSize, int32_t targetSize,
                                                    ScalingFilter filter) {
  std::vector<TContributorList> lists(static_cast<std::size_t>(std::max(targetSize, 0)));
  if (sourceSize <= 0 || targetSize <= 0) return lists;
  if (filter == Nearest) {
    // 16.16 fixed point from the top-left corner, no half-pixel offset, no rounding.
    const int64_t step = (static_cast<int64_t>(sourceSize) << 16) / targetSize;
    for (int32_t i = 0; i < targetSize; ++i) {
      lists[i].push_back({static_cast<int32_t>((i * step) >> 16), 1.0f});
    }
    return lists;
  }
  if (sourceSize == 1) {
    for (auto& list : lists) list.push_back({0, 1.0f});
    return lists;
  }
  auto clamp = [&](int64_t j) {
    return static_cast<int32_t>(std::clamp<int64_t>(j, 0, sourceSize - 1));
  };
  const float scale = static_cast<float>(targetSize) / static_cast<float>(sourceSize);
  const float radius = Radius(filter) / scale;
  for (int32_t i = 0; i < targetSize; ++i) {
    TContributorList& list = lists[i];
    const float centre = (static_cast<float>(i) + 0.5f) / scale - 0.5f;
    const auto left = static_cast<int64_t>(std::floor(centre - radius));
    const auto right = static_cast<int64_t>(std::ceil(centre + radius));
    for (int64_t j = left; j <= right; ++j) {
      const float weight = scale * Kernel(filter, (centre - static_cast<float>(j)) * scale);
      if (weight != 0.0f) list.push_back({clamp(j), weight});
    }
    if (list.empty()) {
      list.push_back({clamp(static_cast<int64_t>(std::floor(centre))), 1.0f});
      continue;
    }
    // The weights must sum to 1; the whole error goes to the middle pair.
    float total = -1.0f;
    for (const auto& pair : list) total += pair.Weight;
    if (total != 0.0f) list[(list.size() - 1) / 2].Weight -= total;
  }
  return lists;
}

bool ResampleRaster(RasterImage& image, int32_t newWidth, int32_t newHeight, ScalingFilter filter) {
  if (!IsValidRaster(image) || newWidth < 1 || newHeight < 1 || !IsKnownFilter(filter)) {
    return false;
  }
  if (newWidth == image.Width && newHeight == image.Height) return false;
  RasterImage target;
  try {
    CreateRaster(newWidth, newHeight, target);
    if (filter == Nearest) {
      ResampleNearest(image, target);
    } else {
      ResampleFiltered(image, target, filter);
    }
  } catch (const std::exception& error) {
    throw RasterError(std::string("Error while resizing image. Exception Message: ") +
                      error.what());
  }
  image = std::move(target);
  return true;
}

}  // namespace ardentile
