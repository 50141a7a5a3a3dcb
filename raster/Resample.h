#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "raster/RasterImage.h"

namespace ardentile {

// Mode and Median are for label images (TLabelFilter): every output pixel is one of the
// pixels it stands for.
enum ScalingFilter : int32_t {
  Nearest = 0,
  Bilinear = 1,
  Bicubic = 2,
  Lanczos = 3,
  Mode = 4,
  Median = 5
};

// The filters by number, as the command line takes them and a job's record keeps them.
inline constexpr std::array<const char*, 6> kFilterNames{"nearest", "bilinear", "bicubic",
                                                         "lanczos", "mode",     "median"};

struct TContributor {
  int32_t Pixel;  // source column or row, clamped to the image
  float Weight;
};
using TContributorList = std::vector<TContributor>;

// One list per target column (or row) when shrinking `sourceSize` to `targetSize`. For
// `Nearest` each list is the single sampled pixel with weight 1.
std::vector<TContributorList> BuildContributorLists(int32_t sourceSize, int32_t targetSize,
                                                    ScalingFilter filter);

struct TResamplePlan;

// The plans of the resizes a run repeats, tile after tile of the same few sizes: each made
// once (its kernel weights cost a sine each) and shared by the threads of the run.
class TResamplePlans {
 public:
  TResamplePlans();
  ~TResamplePlans();
  TResamplePlans(const TResamplePlans&) = delete;
  TResamplePlans& operator=(const TResamplePlans&) = delete;

  std::shared_ptr<const TResamplePlan> For(const RasterImage& source, const RasterImage& target,
                                           ScalingFilter filter);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<const TResamplePlan>> plans_;
};

// Replaces the image by a copy of the new size; false when nothing changed (an invalid image,
// the same size, a size below 1 or an unknown filter). Raises RasterFailure when memory runs out.
// With `plans`, a resize of a size met before reuses its plan (the bytes are the same).
bool ResampleRaster(RasterImage& image, int32_t newWidth, int32_t newHeight, ScalingFilter filter,
                    TResamplePlans* plans = nullptr);

}  // namespace ardentile
