#include "raster/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "raster/LabelFilter.h"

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
  return filter >= Nearest && filter <= Median;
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

#define ARDENTILE_INLINE inline __attribute__((always_inline))

// __builtin_shufflevector, not gcc's __builtin_shuffle: the fuzz build compiles this with clang.
ARDENTILE_INLINE void Transpose(TLanes (&m)[kLanes]) {
  TLanes t[kLanes], u[kLanes];
  for (int i = 0; i < kLanes; i += 2) {
    t[i] = __builtin_shufflevector(m[i], m[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(m[i], m[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < kLanes; i += 4) {
    u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int i = 0; i < 4; ++i) {
    m[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    m[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// One pair of a contributor list, its source row or column turned into an offset in the
// buffer that the pass reads.
struct TTap {
  int32_t Offset;
  float Weight;
};

// The lists of one direction, flat: list i is Taps[Starts[i]] .. Taps[Starts[i + 1] - 1].
struct TTapTable {
  std::vector<int32_t> Starts{0};
  std::vector<TTap> Taps;
  void Add(const TContributorList& list, int32_t origin, int32_t stride) {
    for (const auto& pair : list) Taps.push_back({(pair.Pixel - origin) * stride, pair.Weight});
    Starts.push_back(static_cast<int32_t>(Taps.size()));
  }
  const TTap* begin(int32_t i) const { return Taps.data() + Starts[i]; }
  const TTap* end(int32_t i) const { return Taps.data() + Starts[i + 1]; }
};

// The source rows that a block of up to 8 target rows reads.
struct TBlock {
  int32_t FirstRow, Rows, Top, Bottom;
};

struct TPassSetup {
  const uint8_t* Source;        // first channel value of column xmin in row 0
  std::size_t SourceStride;     // bytes per source row
  int32_t SpanValues;           // channel values from column xmin to xmax
  const TTapTable* RowTaps;     // offsets into Strip, from the block's top row
  const TTapTable* ColumnTaps;  // offsets into RowBuffer
  int32_t TargetWidth;
  uint8_t* Target;
  std::size_t TargetStride;
  TLanes* RowBuffer;  // SpanValues entries, 8 target rows each
  // The vertical pass works in strips of StripValues channel values (a multiple of 8),
  // read once per block as floats: Strip holds one strip for every source row of the block.
  float* Strip;
  int32_t StripValues;
};

ARDENTILE_INLINE void StoreRounded(const TLanes& sum, uint8_t* target, std::size_t stride,
                                   int rows) {
  // Clamping before rounding gives the same result as after, the bounds being integers;
  // adding and taking away 2^23 rounds to the nearest integer, ties to even.
  TLanes scaled = sum * 255.0f;
  scaled = scaled < 0.0f ? TLanes{} : scaled;
  scaled = scaled > 255.0f ? TLanes{} + 255.0f : scaled;
  scaled = (scaled + 8388608.0f) - 8388608.0f;
  const TLaneMask rounded = __builtin_convertvector(scaled, TLaneMask);
  for (int r = 0; r < rows; ++r) target[r * stride] = static_cast<uint8_t>(rounded[r]);
}

__attribute__((target_clones("avx2", "default"))) void ResampleBlock(const TPassSetup& setup,
                                                                     const TBlock& block) {
  for (int32_t start = 0; start < setup.SpanValues; start += setup.StripValues) {
    const int32_t values = std::min(setup.StripValues, setup.SpanValues - start);
    const int32_t padded = (values + kLanes - 1) / kLanes * kLanes;
    for (int32_t p = block.Top; p <= block.Bottom; ++p) {
      const uint8_t* from = setup.Source + p * setup.SourceStride + start;
      float* to = setup.Strip + static_cast<std::size_t>(p - block.Top) * setup.StripValues;
      for (int32_t k = 0; k < values; ++k) to[k] = static_cast<float>(from[k]) * kInverse255;
      std::fill(to + values, to + padded, 0.0f);
    }
    for (int32_t k0 = 0; k0 < values; k0 += kLanes) {
      TLanes sums[kLanes] = {};
      for (int r = 0; r < block.Rows; ++r) {
        const int32_t y = block.FirstRow + r;
        for (const TTap* tap = setup.RowTaps->begin(y); tap != setup.RowTaps->end(y); ++tap) {
          TLanes value;
          std::memcpy(&value, setup.Strip + tap->Offset + k0, sizeof value);
          sums[r] += value * tap->Weight;
        }
      }
      Transpose(sums);
      std::copy(sums, sums + std::min(kLanes, values - k0), setup.RowBuffer + start + k0);
    }
  }

  uint8_t* target = setup.Target + block.FirstRow * setup.TargetStride;
  for (int32_t i = 0; i < setup.TargetWidth; ++i, target += 3) {
    TLanes blue = {}, green = {}, red = {};
    for (const TTap* tap = setup.ColumnTaps->begin(i); tap != setup.ColumnTaps->end(i); ++tap) {
      const TLanes* pixel = setup.RowBuffer + tap->Offset;
      blue += pixel[0] * tap->Weight;
      green += pixel[1] * tap->Weight;
      red += pixel[2] * tap->Weight;
    }
    StoreRounded(blue, target, setup.TargetStride, block.Rows);
    StoreRounded(green, target + 1, setup.TargetStride, block.Rows);
    StoreRounded(red, target + 2, setup.TargetStride, block.Rows);
  }
}

}  // namespace

// Everything about a resize that depends on the sizes and the filter alone: the lists in the
// form the passes read, and the blocks of target rows.
struct TResamplePlan {
  int32_t SourceWidth = 0, SourceHeight = 0, TargetWidth = 0, TargetHeight = 0;
  ScalingFilter Filter = Nearest;
  int32_t Xmin = 0;
  int32_t SpanValues = 0;
  int32_t StripValues = 0;
  int32_t RowsInUse = 1;
  std::vector<TBlock> Blocks;
  TTapTable RowTaps;
  TTapTable ColumnTaps;

  bool Fits(const RasterImage& source, const RasterImage& target, ScalingFilter filter) const {
    return SourceWidth == source.Width && SourceHeight == source.Height &&
           TargetWidth == target.Width && TargetHeight == target.Height && Filter == filter;
  }
};

namespace {

TResamplePlan MakePlan(const RasterImage& source, const RasterImage& target, ScalingFilter filter) {
  TResamplePlan plan;
  plan.SourceWidth = source.Width;
  plan.SourceHeight = source.Height;
  plan.TargetWidth = target.Width;
  plan.TargetHeight = target.Height;
  plan.Filter = filter;
  const auto columnLists = BuildContributorLists(source.Width, target.Width, filter);
  const auto rowLists = BuildContributorLists(source.Height, target.Height, filter);
  int32_t xmin = source.Width, xmax = 0;
  for (const auto& list : columnLists) {
    for (const auto& pair : list) {
      xmin = std::min(xmin, pair.Pixel);
      xmax = std::max(xmax, pair.Pixel);
    }
  }
  for (int32_t y = 0; y < target.Height; y += kLanes) {
    TBlock block{y, std::min(kLanes, target.Height - y), source.Height, 0};
    for (int32_t r = y; r < y + block.Rows; ++r) {
      for (const auto& pair : rowLists[r]) {
        block.Top = std::min(block.Top, pair.Pixel);
        block.Bottom = std::max(block.Bottom, pair.Pixel);
      }
    }
    plan.RowsInUse = std::max(plan.RowsInUse, block.Bottom - block.Top + 1);
    plan.Blocks.push_back(block);
  }
  plan.Xmin = xmin;
  plan.SpanValues = (xmax - xmin + 1) * 3;
  // The strips of all rows of a block should stay in the first-level cache.
  constexpr int32_t kStripBudget = 8192;
  plan.StripValues = std::clamp(kStripBudget / plan.RowsInUse / kLanes * kLanes, kLanes, 256);
  for (const TBlock& block : plan.Blocks) {
    for (int32_t y = block.FirstRow; y < block.FirstRow + block.Rows; ++y) {
      plan.RowTaps.Add(rowLists[y], block.Top, plan.StripValues);
    }
  }
  for (const auto& list : columnLists) plan.ColumnTaps.Add(list, xmin, 3);
  return plan;
}

}  // namespace

TResamplePlans::TResamplePlans() = default;
TResamplePlans::~TResamplePlans() = default;

std::shared_ptr<const TResamplePlan> TResamplePlans::For(const RasterImage& source,
                                                         const RasterImage& target,
                                                         ScalingFilter filter) {
  {
    std::lock_guard hold(mutex_);
    for (const auto& plan : plans_)
      if (plan->Fits(source, target, filter)) return plan;
  }
  // Made outside the lock; two threads that make the same one keep the first.
  auto made = std::make_shared<const TResamplePlan>(MakePlan(source, target, filter));
  std::lock_guard hold(mutex_);
  for (const auto& plan : plans_)
    if (plan->Fits(source, target, filter)) return plan;
  plans_.push_back(made);
  return made;
}

namespace {

void ResampleFiltered(const RasterImage& source, RasterImage& target, ScalingFilter filter,
                      TResamplePlans* plans) {
  const std::shared_ptr<const TResamplePlan> shared =
      plans != nullptr ? plans->For(source, target, filter)
                       : std::make_shared<const TResamplePlan>(MakePlan(source, target, filter));
  const TResamplePlan& plan = *shared;
  TPassSetup setup{};
  setup.RowTaps = &plan.RowTaps;
  setup.ColumnTaps = &plan.ColumnTaps;
  setup.SourceStride = static_cast<std::size_t>(source.Width) * 3;
  setup.Source = source.Bits.data() + static_cast<std::size_t>(plan.Xmin) * 3;
  setup.SpanValues = plan.SpanValues;
  setup.StripValues = plan.StripValues;
  setup.TargetWidth = target.Width;
  setup.Target = target.Bits.data();
  setup.TargetStride = static_cast<std::size_t>(target.Width) * 3;
  std::vector<TLanes> rowBuffer(static_cast<std::size_t>(setup.SpanValues));
  setup.RowBuffer = rowBuffer.data();
  std::vector<float> strip(static_cast<std::size_t>(plan.RowsInUse) * setup.StripValues);
  setup.Strip = strip.data();
  for (const TBlock& block : plan.Blocks) ResampleBlock(setup, block);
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

// Each target pixel from the box of source pixels it covers, at least one.
void ResampleLabels(const RasterImage& source, RasterImage& target, TLabelFilter filter) {
  const auto span = [](int32_t i, int32_t from, int32_t to) {
    const auto first = static_cast<int32_t>(int64_t{i} * from / to);
    return std::pair{first, std::max(first + 1, static_cast<int32_t>(int64_t{i + 1} * from / to))};
  };
  std::vector<uint32_t> box;
  uint8_t* to = target.Bits.data();
  for (int32_t y = 0; y < target.Height; ++y) {
    const auto [top, bottom] = span(y, source.Height, target.Height);
    for (int32_t x = 0; x < target.Width; ++x, to += 3) {
      const auto [left, right] = span(x, source.Width, target.Width);
      box.clear();
      for (int32_t sy = top; sy < bottom; ++sy)
        for (int32_t sx = left; sx < right; ++sx)
          box.push_back(PackRgb(&source.Bits[(std::size_t(sy) * source.Width + sx) * 3]));
      UnpackRgb(PickLabel(box.data(), box.size(), filter), to);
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

bool ResampleRaster(RasterImage& image, int32_t newWidth, int32_t newHeight, ScalingFilter filter,
                    TResamplePlans* plans) {
  if (!IsValidRaster(image) || newWidth < 1 || newHeight < 1 || !IsKnownFilter(filter)) {
    return false;
  }
  if (newWidth == image.Width && newHeight == image.Height) return false;
  RasterImage target;
  try {
    CreateRaster(newWidth, newHeight, target);
    if (filter == Nearest) {
      ResampleNearest(image, target);
    } else if (filter == Mode || filter == Median) {
      ResampleLabels(image, target, filter == Mode ? TLabelFilter::Mode : TLabelFilter::Median);
    } else {
      ResampleFiltered(image, target, filter, plans);
    }
  } catch (const std::exception& error) {
    throw RasterFailure("Error while resizing image", "", ExceptionReason(error));
  }
  image = std::move(target);
  return true;
}

}  // namespace ardentile
