#include "engine/HalvingFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

// Taps > 0 fixes the kernel length at compile time, so the loops unroll; 0 reads it at run time.
template <int Channels, int Taps>
void Across(const THalvingKernel& kernel, const float* source, uint32_t width, float* target) {
  const int taps = Taps > 0 ? Taps : static_cast<int>(kernel.Weights.size());
  const float* w = kernel.Weights.data();
  const int64_t last = static_cast<int64_t>(width) - 1;
  const int64_t count = (static_cast<int64_t>(width) + 1) / 2;
  // Targets whose taps all lie inside the line.
  const int64_t begin = std::min<int64_t>(count, std::max<int64_t>(0, (1 - kernel.First) / 2));
  const int64_t room = last - kernel.First - taps + 1;  // 2i may reach this
  const int64_t end = room < 0 ? begin : std::max<int64_t>(begin, std::min(count, room / 2 + 1));
  const auto edge = [&](int64_t i) {
    const int64_t first = 2 * i + kernel.First;
    float sum[Channels] = {};
    for (int t = 0; t < taps; ++t) {
      const float* p = source + std::clamp<int64_t>(first + t, 0, last) * Channels;
      for (int c = 0; c < Channels; ++c) sum[c] += w[t] * p[c];
    }
    for (int c = 0; c < Channels; ++c) target[i * Channels + c] = sum[c];
  };
  for (int64_t i = 0; i < begin; ++i) edge(i);
  for (int64_t i = begin; i < end; ++i) {
    const float* p = source + (2 * i + kernel.First) * Channels;
    float sum[Channels] = {};
    for (int t = 0; t < taps; ++t)
      for (int c = 0; c < Channels; ++c) sum[c] += w[t] * p[t * Channels + c];
    for (int c = 0; c < Channels; ++c) target[i * Channels + c] = sum[c];
  }
  for (int64_t i = end; i < count; ++i) edge(i);
}

template <int Channels>
void AcrossAny(const THalvingKernel& kernel, const float* source, uint32_t width, float* target) {
  switch (kernel.Weights.size()) {
    case 12:
      return Across<Channels, 12>(kernel, source, width, target);
    case 8:
      return Across<Channels, 8>(kernel, source, width, target);
    case 4:
      return Across<Channels, 4>(kernel, source, width, target);
    case 1:
      return Across<Channels, 1>(kernel, source, width, target);
    default:
      return Across<Channels, 0>(kernel, source, width, target);
  }
}

}  // namespace

THalvingKernel HalvingKernel(int filter) {
  THalvingKernel kernel;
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

void HalveAcross(const THalvingKernel& kernel, const float* source, uint32_t width, int channels,
                 float* target) {
  if (channels == 4)
    AcrossAny<4>(kernel, source, width, target);
  else
    AcrossAny<3>(kernel, source, width, target);
}

void HalveDown(const THalvingKernel& kernel, const float* const* rows, std::size_t count,
               float* target) {
  const float w0 = kernel.Weights[0];
  const float* r0 = rows[0];
  for (std::size_t x = 0; x < count; ++x) target[x] = w0 * r0[x];
  for (std::size_t t = 1; t < kernel.Weights.size(); ++t) {
    const float w = kernel.Weights[t];
    const float* r = rows[t];
    for (std::size_t x = 0; x < count; ++x) target[x] += w * r[x];
  }
}

}  // namespace ardentile
