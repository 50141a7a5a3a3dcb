#include "engine/LevelBuilder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <functional>

#include "engine/TilingJob.h"
#include "layouts/DeepZoomLayout.h"
#include "layouts/PanoJSLayout.h"
#include "layouts/ZoomifyLayout.h"
#include "raster/RasterImage.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

// Path without extension of tile (x, y) of level s.
using TLevelNamer = std::function<std::string(uint32_t s, uint32_t x, uint32_t y)>;

struct TRasterSet {
  std::array<RasterImage, 5> images;
  ~TRasterSet() {
    for (auto& image : images) ReleaseRaster(image);
  }
};

void BuildLevels(TTilingJob& job, int32_t columns, int32_t rows, uint16_t levelCount,
                 bool fullResolutionIsZero, const TLevelNamer& name) {
  if (levelCount == 0) return;
  std::string extension = "." + job.OutputFormat;
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto filter = static_cast<ScalingFilter>(job.ResizeFilter);
  uint32_t c = static_cast<uint32_t>(columns);
  uint32_t r = static_cast<uint32_t>(rows);
  for (uint32_t pass = 1; pass <= levelCount; ++pass) {
    const uint32_t source = fullResolutionIsZero ? pass - 1 : levelCount - pass + 1;
    const uint32_t target = fullResolutionIsZero ? pass : levelCount - pass;
    const int bar = static_cast<int>(std::min<uint32_t>(pass, 10));
    if (pass >= 10) job.SetBarPosition(bar, 0);
    job.SetBarMaximum(bar, static_cast<int64_t>(c) * r);
    for (uint32_t y = 0; 2 * y < r; ++y) {
      job.SetStatus("Level " + std::to_string(pass + 1) + " - scaling row " +
                    FormatGrouped(2 * y + 1) + "+" + FormatGrouped(2 * y + 2) + "/" +
                    FormatGrouped(r));
      job.Host().PumpEvents();
      if (job.StopRequested) {
        job.SetStatus("Tiling aborted");
        return;
      }
      for (uint32_t x = 0; 2 * x < c; ++x) {
        MergeAndHalve(name(source, 2 * x, 2 * y) + extension,
                      name(source, 2 * x + 1, 2 * y) + extension,
                      name(source, 2 * x, 2 * y + 1) + extension,
                      name(source, 2 * x + 1, 2 * y + 1) + extension, name(target, x, y) + extension,
                      filter);
        job.SetBarPosition(bar, job.Bar(bar).Position + 4);
        job.Host().PumpEvents();
      }
    }
    job.SetBarPosition(bar, job.Bar(bar).Maximum);
    c = (c + 1) / 2;
    r = (r + 1) / 2;
  }
}

}  // namespace

void MergeAndHalve(const std::string& topLeft, const std::string& topRight,
                   const std::string& bottomLeft, const std::string& bottomRight,
                   const std::string& destination, ScalingFilter filter) {
  TRasterSet set;
  auto& [tl, tr, bl, br, merged] = set.images;
  const std::array<std::pair<const std::string*, RasterImage*>, 4> sources{
      {{&topLeft, &tl}, {&topRight, &tr}, {&bottomLeft, &bl}, {&bottomRight, &br}}};
  for (const auto& [path, image] : sources) {
    std::error_code error;
    if (std::filesystem::exists(*path, error)) LoadRaster(*path, *image);
  }
  CreateRaster(tl.Width + tr.Width, tl.Height + bl.Height, merged);
  PasteRaster(tl, 0, 0, tl.Width, tl.Height, merged, 0, 0);
  PasteRaster(tr, 0, 0, tr.Width, tr.Height, merged, tl.Width, 0);
  PasteRaster(bl, 0, 0, bl.Width, bl.Height, merged, 0, tl.Height);
  PasteRaster(br, 0, 0, br.Width, br.Height, merged, tl.Width, tl.Height);
  const int32_t width = std::max(merged.Width / 2, 1);
  const int32_t height = std::max(merged.Height / 2, 1);
  ResampleRaster(merged, width, height, filter);
  SaveRaster(destination, merged);
}

void BuildPanoJSLevels(TTilingJob& job, const std::string& root, int32_t columns, int32_t rows,
                       uint16_t levelCount) {
  BuildLevels(job, columns, rows, levelCount, true,
              [&](uint32_t s, uint32_t x, uint32_t y) {
                return PanoJSTileName(root, static_cast<int32_t>(s), static_cast<int32_t>(x),
                                      static_cast<int32_t>(y));
              });
}

void BuildZoomifyLevels(TTilingJob& job, const std::string& root, int32_t columns, int32_t rows,
                        uint16_t levelCount) {
  BuildLevels(job, columns, rows, levelCount, false, [&](uint32_t s, uint32_t x, uint32_t y) {
    return ZoomifyTileName(root, s, x, y, job.LevelTable);
  });
}

void BuildDeepZoomLevels(TTilingJob& job, const std::string& root, int32_t columns, int32_t rows,
                         uint16_t levelCount) {
  BuildLevels(job, columns, rows, levelCount, false, [&](uint32_t s, uint32_t x, uint32_t y) {
    return DeepZoomTileName(root, s, x, y);
  });
}

}  // namespace ardentile
