#pragma once

#include <array>
#include <cstdint>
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

// Replaces the image by a copy of the new size; false when nothing changed (an invalid image,
// the same size, a size below 1 or an unknown filter). Raises RasterFailure when memory runs out.
bool ResampleRaster(RasterImage& image, int32_t newWidth, int32_t newHeight, ScalingFilter filter);

}  // namespace ardentile
