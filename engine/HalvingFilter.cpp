#include "engine/HalvingFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "base/ThreadOwned.h"
#include "engine/PixelValues.h"

namespace ardentile {
namespace {

double Sinc(double x) {
  if (x == 0) return 1;
  const double t = std::numbers::pi * x;
  return std::sin(t) / t;
}

double Kernel(int filter, double a) {
  a = std::fabs(a);
  switch (filter) {
    case 1:
      return a < 1 ? 1 - a : 0;
    case 2:
      if (a < 1) return 0.5 * (2 + a * a * (3 * a - 5));
      if (a < 2) return 0.5 * (4 + a * (-8 + a * (5 - a)));
      return 0;
    default:
      return a < 3 ? Sinc(a) * Sinc(a / 3) : 0;
  }
}

// ---- Weighted sums, eight values side by side ----
//
// Both halvings come down to one form: value x of the target is the sum over the taps t of
// weight t times value x of row t, added in the order of the taps. Every lane performs
// exactly the single-precision operations of that plain loop, in the same order (no fused
// multiply-add: the build turns contraction off), so the vector forms give the same floats
// as the scalar ones, whatever the lane width the machine runs.

constexpr int kLanes = 8;
constexpr int kUnroll = 4;  // independent sums under way, to hide the latency of the adds
using TLanes = float __attribute__((vector_size(kLanes * sizeof(float))));

#define ARDENTILE_INLINE inline __attribute__((always_inline))

// Returned through a reference: a vector returned by value would change the ABI of the
// clone built without AVX.
ARDENTILE_INLINE void Load(TLanes& value, const float* at) {
  std::memcpy(&value, at, sizeof value);
}

// FromZero: the sum starts at 0 and adds every product (the filter across); otherwise it
// starts at the first product (the filter down). Both are kept as they were first written,
// since 0 + (-0) is +0 and halved lines are saved in a job's state as they are.
template <int Taps, bool FromZero>
ARDENTILE_INLINE void SumBody(const float* const* rows, const float* weights, int runtimeTaps,
                              std::size_t count, float* target) {
  const int taps = Taps > 0 ? Taps : runtimeTaps;
  constexpr std::size_t kStep = kLanes * kUnroll;
  std::size_t x = 0;
  for (; x + kStep <= count; x += kStep) {
    TLanes sum[kUnroll];
    for (int u = 0; u < kUnroll; ++u) {
      TLanes value;
      Load(value, rows[0] + x + u * kLanes);
      const TLanes product = value * weights[0];
      sum[u] = FromZero ? TLanes{} + product : product;
    }
    for (int t = 1; t < taps; ++t)
      for (int u = 0; u < kUnroll; ++u) {
        TLanes value;
        Load(value, rows[t] + x + u * kLanes);
        sum[u] += value * weights[t];
      }
    std::memcpy(target + x, sum, sizeof sum);
  }
  for (; x < count; ++x) {
    const float product = weights[0] * rows[0][x];
    float sum = FromZero ? 0.0f + product : product;
    for (int t = 1; t < taps; ++t) sum += weights[t] * rows[t][x];
    target[x] = sum;
  }
}

template <bool FromZero>
ARDENTILE_INLINE void SumAnyTaps(const float* const* rows, const float* weights, int taps,
                                 std::size_t count, float* target) {
  switch (taps) {
    case 12:
      return SumBody<12, FromZero>(rows, weights, taps, count, target);
    case 8:
      return SumBody<8, FromZero>(rows, weights, taps, count, target);
    case 4:
      return SumBody<4, FromZero>(rows, weights, taps, count, target);
    case 1:
      return SumBody<1, FromZero>(rows, weights, taps, count, target);
    default:
      return SumBody<0, FromZero>(rows, weights, taps, count, target);
  }
}

__attribute__((target_clones("avx2", "default"))) void SumFromZero(const float* const* rows,
                                                                   const float* weights, int taps,
                                                                   std::size_t count,
                                                                   float* target) {
  SumAnyTaps<true>(rows, weights, taps, count, target);
}

__attribute__((target_clones("avx2", "default"))) void SumFromFirst(const float* const* rows,
                                                                    const float* weights, int taps,
                                                                    std::size_t count,
                                                                    float* target) {
  SumAnyTaps<false>(rows, weights, taps, count, target);
}

// The line split into its even and its odd pixels, edges repeated so that every target
// pixel reads whole taps: target pixel i, tap t reads source pixel 2i + First + t, which is
// pixel i + (t >> 1) of the even half when t is even (counting from First), of the odd half
// otherwise. Flattened, target value x of tap t is then value x + (t >> 1) * channels of
// one half: contiguous, whatever the channel count.
struct TSplitLine {
  std::vector<float> Even, Odd;
};

// One pixel of the source as floats: copied, or converted from bytes as ToValues does.
template <int Channels>
void LoadPixel(const float* from, int c, float* to) {
  for (int k = 0; k < c; ++k) to[k] = from[k];
}
template <int Channels>
void LoadPixel(const uint8_t* from, int c, float* to) {
  PixelToValues<Channels>(from, c, to);
}

template <int Channels, typename Value>
void SplitPixels(const THalvingKernel& kernel, const Value* source, uint32_t width, int channels,
                 std::size_t firstPair, std::size_t pairCount, TSplitLine& split) {
  const int c = Channels > 0 ? Channels : channels;
  const int64_t last = static_cast<int64_t>(width) - 1;
  const auto copy = [&](float* to, int64_t x) {
    LoadPixel<Channels>(source + std::clamp<int64_t>(x, 0, last) * c, c, to);
  };
  float* even = split.Even.data();
  float* odd = split.Odd.data();
  // Pairs m whose two pixels lie inside the line need no clamping.
  const int64_t first = static_cast<int64_t>(firstPair);
  const int64_t end = first + static_cast<int64_t>(pairCount);
  const int64_t inFirst = std::clamp<int64_t>((1 - kernel.First) / 2, first, end);
  const int64_t inEnd = std::clamp<int64_t>((last - kernel.First + 1) / 2, inFirst, end);
  for (int64_t m = first; m < end; ++m, even += c, odd += c) {
    const int64_t x = 2 * m + kernel.First;
    if (m >= inFirst && m < inEnd) {
      const Value* from = source + x * c;
      LoadPixel<Channels>(from, c, even);
      LoadPixel<Channels>(from + c, c, odd);
      continue;
    }
    copy(even, x);
    copy(odd, x + 1);
  }
}

// Pairs first .. first + count - 1, from the start of the split.
template <typename Value>
void SplitLine(const THalvingKernel& kernel, const Value* source, uint32_t width, int channels,
               std::size_t first, std::size_t count, TSplitLine& split) {
  split.Even.resize(count * channels);
  split.Odd.resize(count * channels);
  if (channels == 3) return SplitPixels<3>(kernel, source, width, channels, first, count, split);
  if (channels == 4) return SplitPixels<4>(kernel, source, width, channels, first, count, split);
  SplitPixels<0>(kernel, source, width, channels, first, count, split);
}

}  // namespace

THalvingKernel HalvingKernel(int filter) {
  THalvingKernel kernel;
  if (filter == 4 || filter == 5) {
    kernel.Weights = {0.5f, 0.5f};
    kernel.Label = filter == 4 ? TLabelFilter::Mode : TLabelFilter::Median;
    return kernel;
  }
  if (filter == 0) {
    kernel.First = 0;
    kernel.Weights = {1.0f};
    return kernel;
  }
  const int radius = filter == 1 ? 1 : filter == 2 ? 2 : 3;
  // Widened twice for the halving: sources within 2 * radius of the centre 2i + 0.5.
  kernel.First = -(2 * radius - 1);
  std::vector<double> weights;
  double total = 0;
  for (int t = 0; t < 4 * radius; ++t) {
    const double distance = (kernel.First + t) - 0.5;
    weights.push_back(Kernel(filter, distance / 2));
    total += weights.back();
  }
  for (const double weight : weights) kernel.Weights.push_back(static_cast<float>(weight / total));
  return kernel;
}

namespace {

// Kept by each thread for its next line, whatever it was made from: the size of the widest
// line it halved.
TSplitLine& ThreadSplit() {
  static TThreadOwned<TSplitLine> split;
  return split.Get();
}

uint8_t ByteOf(uint8_t value) {
  return value;
}
uint8_t ByteOf(float value) {
  return static_cast<uint8_t>(value);
}

// Target pixel i: the pixels 2i and 2i + 1 (the last repeated at an odd end), packed; target
// pixels first .. end - 1.
template <typename Value>
void PairAcross(const Value* source, uint32_t width, int channels, float* target, uint32_t first,
                uint32_t end) {
  if (channels != 3)
    throw std::runtime_error(
        "The mode and median filters take images without transparency: tile it with JPEG "
        "tiles, or with a filter of another kind.");
  const auto packed = [&](uint32_t x) {
    const Value* at = source + std::size_t{std::min(x, width - 1)} * 3;
    const uint8_t rgb[3] = {ByteOf(at[0]), ByteOf(at[1]), ByteOf(at[2])};
    return static_cast<float>(PackRgb(rgb));
  };
  target += std::size_t{first} * 3;
  for (uint32_t i = first; i < end; ++i, target += 3) {
    target[0] = packed(2 * i);
    target[1] = packed(2 * i + 1);
    target[2] = 0;
  }
}

template <typename Value>
void HalveSplit(const THalvingKernel& kernel, const Value* source, uint32_t width, int channels,
                float* target, uint32_t first, uint32_t end) {
  const int taps = static_cast<int>(kernel.Weights.size());
  const std::size_t count = end - first;
  // Kept by each thread for its next line: the size of the widest line it halved.
  TSplitLine& split = ThreadSplit();
  SplitLine(kernel, source, width, channels, first, count + static_cast<std::size_t>(taps) / 2,
            split);
  std::vector<const float*> rows(static_cast<std::size_t>(taps));
  for (int t = 0; t < taps; ++t)
    rows[t] = ((t & 1) == 0 ? split.Even.data() : split.Odd.data()) + (t >> 1) * channels;
  SumFromZero(rows.data(), kernel.Weights.data(), taps, count * channels,
              target + std::size_t{first} * channels);
}

template <typename Value>
void HalveRange(const THalvingKernel& kernel, const Value* source, uint32_t width, int channels,
                float* target, uint32_t first, uint32_t end) {
  if (first >= end) return;
  if (kernel.Label) return PairAcross(source, width, channels, target, first, end);
  HalveSplit(kernel, source, width, channels, target, first, end);
}

}  // namespace

void HalveAcross(const THalvingKernel& kernel, const float* source, uint32_t width, int channels,
                 float* target) {
  HalveRange(kernel, source, width, channels, target, 0, (width + 1) / 2);
}

void HalveAcross(const THalvingKernel& kernel, const uint8_t* source, uint32_t width, int channels,
                 float* target) {
  HalveRange(kernel, source, width, channels, target, 0, (width + 1) / 2);
}

void HalveAcross(const THalvingKernel& kernel, const float* source, uint32_t width, int channels,
                 float* target, uint32_t first, uint32_t end) {
  HalveRange(kernel, source, width, channels, target, first, end);
}

void HalveAcross(const THalvingKernel& kernel, const uint8_t* source, uint32_t width, int channels,
                 float* target, uint32_t first, uint32_t end) {
  HalveRange(kernel, source, width, channels, target, first, end);
}

std::pair<uint32_t, uint32_t> AcrossSources(const THalvingKernel& kernel, uint32_t width,
                                            uint32_t first, uint32_t end) {
  if (first >= end || width == 0) return {0, 0};
  const int64_t taps = static_cast<int64_t>(kernel.Weights.size());
  const int64_t last = static_cast<int64_t>(width) - 1;
  // As the split reads them: the pairs of the taps of each target, and one pair more.
  const int64_t lo = 2 * int64_t{first} + kernel.First;
  const int64_t hi = 2 * (int64_t{end} + taps / 2 - 1) + kernel.First + 1;
  return {static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, last)),
          static_cast<uint32_t>(std::clamp<int64_t>(hi, 0, last) + 1)};
}

void HalveDown(const THalvingKernel& kernel, const float* const* rows, std::size_t count,
               float* target) {
  if (kernel.Label) {
    for (std::size_t x = 0; x + 3 <= count; x += 3) {
      const uint32_t block[4] = {
          static_cast<uint32_t>(rows[0][x]), static_cast<uint32_t>(rows[0][x + 1]),
          static_cast<uint32_t>(rows[1][x]), static_cast<uint32_t>(rows[1][x + 1])};
      uint8_t rgb[3];
      UnpackRgb(PickLabel(block, 4, *kernel.Label), rgb);
      for (int c = 0; c < 3; ++c) target[x + c] = rgb[c];
    }
    return;
  }
  SumFromFirst(rows, kernel.Weights.data(), static_cast<int>(kernel.Weights.size()), count, target);
}

}  // namespace ardentile
