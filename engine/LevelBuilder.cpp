#include "engine/LevelBuilder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>

#include "engine/JobPart.h"
#include "engine/TileCheck.h"
#include "engine/TileEncoder.h"
#include "engine/TileLevels.h"
#include "engine/WorkerPool.h"
#include "layouts/DeepZoomLayout.h"
#include "layouts/PanoJSLayout.h"
#include "layouts/ZoomifyLayout.h"
#include "raster/JpegCodec.h"
#include "raster/RasterImage.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

struct TRasterSet {
  std::array<RasterImage, 5> images;
  ~TRasterSet() {
    for (auto& image : images) ReleaseRaster(image);
  }
};

}  // namespace

void BuildHalvedLevels(TTileLevels& job, int32_t columns, int32_t rows, uint16_t levelCount,
                       bool fullResolutionIsZero, const TLevelNamer& name) {
  if (levelCount == 0) return;
  std::string extension = "." + job.OutputFormat;
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto filter = static_cast<ScalingFilter>(job.ResizeFilter);
  TWorkerPool& pool = job.Pool();
  uint32_t c = static_cast<uint32_t>(columns);
  uint32_t r = static_cast<uint32_t>(rows);
  const uint32_t fullRows = r;
  for (uint32_t pass = 1; pass <= levelCount; ++pass) {
    const uint32_t source = fullResolutionIsZero ? pass - 1 : levelCount - pass + 1;
    const uint32_t target = fullResolutionIsZero ? pass : levelCount - pass;
    const int bar = static_cast<int>(std::min<uint32_t>(pass, 10));
    if (pass >= 10) job.SetBarPosition(bar, 0);
    job.SetBarMaximum(bar, static_cast<int64_t>(c) * r);
    // A source beyond the grid of its level is missing, whatever lies on disk under its
    // name (an earlier, larger job's tile, say); its name is still formed, as that makes
    // the layout's folder.
    const auto sourcePath = [&](uint32_t x, uint32_t y, bool create) {
      std::string path = name(source, x, y, create) + extension;
      return x < c && y < r ? path : std::string();
    };
    const auto paths = [&](uint32_t x, uint32_t y, bool create) {
      return std::array<std::string, 5>{
          sourcePath(2 * x, 2 * y, create), sourcePath(2 * x + 1, 2 * y, create),
          sourcePath(2 * x, 2 * y + 1, create), sourcePath(2 * x + 1, 2 * y + 1, create),
          name(target, x, y, create) + extension};
    };
    // Which tiles this run makes: the rows of its part of the job and, when resuming, the
    // tiles not complete on disk yet. Tiles in place keep their folders: formed once more at
    // the grid's right and bottom edges, where a neighbour beyond the grid names a folder
    // that may hold nothing else.
    const uint32_t across = (c + 1) / 2;
    const uint32_t down = (r + 1) / 2;
    const auto builds = [&](uint32_t x, uint32_t y) {
      if (!job.Part.Resume) return true;
      const std::string destination = name(target, x, y, false) + extension;
      if (!LooksLikeWholeTile(destination, "jpeg")) return true;
      if (x + 1 == across || y + 1 == down) paths(x, y, true);
      return false;
    };
    // Tiles of this pass are worked out ahead, in order, on the workers; the job thread
    // writes them, shows progress and checks Stop exactly as a sequential build does.
    std::deque<std::pair<uint32_t, uint32_t>> planned;  // (x, y) submitted, not yet taken
    uint32_t nextX = 0, nextY = 0;                      // the next tile to look at for submitting
    TOrderedResults<THalvedTile> results(pool, 2 * pool.Workers() + 2);
    const auto submitAhead = [&] {
      while (results.HasRoom() && nextY < down) {
        if (!BuildsLevelRow(job.Part, nextY, pass, fullRows)) {
          ++nextY;
          continue;
        }
        const uint32_t x = nextX++;
        const uint32_t y = nextY;
        if (nextX == across) {
          nextX = 0;
          ++nextY;
        }
        if (!builds(x, y)) continue;
        const auto tile = paths(x, y, false);
        planned.emplace_back(x, y);
        results.Add([tile, filter, &jpeg = job.Jpeg] {
          return MergeAndHalve(tile[0], tile[1], tile[2], tile[3], filter, jpeg);
        });
      }
    };
    for (uint32_t y = 0; 2 * y < r; ++y) {
      if (!BuildsLevelRow(job.Part, y, pass, fullRows)) {
        job.SetBarPosition(bar, job.Bar(bar).Position + 4 * static_cast<int64_t>(across));
        continue;
      }
      job.SetStatus("Level " + std::to_string(pass + 1) + " - scaling row " +
                    FormatGrouped(2 * y + 1) + "+" + FormatGrouped(2 * y + 2) + "/" +
                    FormatGrouped(r));
      job.Pump();
      if (job.StopRequested) {
        results.Discard();
        job.SetStatus("Tiling aborted");
        return;
      }
      for (uint32_t x = 0; 2 * x < c; ++x) {
        // Having looked this far ahead tells whether this tile is one to make.
        submitAhead();
        if (planned.empty() || planned.front() != std::make_pair(x, y)) {
          job.SetBarPosition(bar, job.Bar(bar).Position + 4);
          continue;
        }
        planned.pop_front();
        const auto tile = paths(x, y, true);
        if (SaveRaster(job.Sink(), tile[4], results.Take())) job.CountTileWritten();
        job.SetBarPosition(bar, job.Bar(bar).Position + 4);
        job.Pump();
      }
    }
    job.SetBarPosition(bar, job.Bar(bar).Maximum);
    c = (c + 1) / 2;
    r = (r + 1) / 2;
  }
}

THalvedTile MergeAndHalve(const std::string& topLeft, const std::string& topRight,
                          const std::string& bottomLeft, const std::string& bottomRight,
                          ScalingFilter filter, const TTileEncoding& jpeg) {
  TRasterSet set;
  auto& [tl, tr, bl, br, merged] = set.images;
  const std::array<std::pair<const std::string*, RasterImage*>, 4> sources{
      {{&topLeft, &tl}, {&topRight, &tr}, {&bottomLeft, &bl}, {&bottomRight, &br}}};
  for (const auto& [path, image] : sources) {
    std::error_code error;
    if (!path->empty() && std::filesystem::exists(*path, error)) LoadRaster(*path, *image);
  }
  CreateRaster(tl.Width + tr.Width, tl.Height + bl.Height, merged);
  PasteRaster(tl, 0, 0, tl.Width, tl.Height, merged, 0, 0);
  PasteRaster(tr, 0, 0, tr.Width, tr.Height, merged, tl.Width, 0);
  PasteRaster(bl, 0, 0, bl.Width, bl.Height, merged, 0, tl.Height);
  PasteRaster(br, 0, 0, br.Width, br.Height, merged, tl.Width, tl.Height);
  const int32_t width = std::max(merged.Width / 2, 1);
  const int32_t height = std::max(merged.Height / 2, 1);
  ResampleRaster(merged, width, height, filter);
  if (!IsValidRaster(merged)) return std::nullopt;
  return EncodeJpeg(merged.Bits.data(), merged.Width, merged.Height, TJpegPixelOrder::BGR, jpeg);
}

bool SaveRaster(TOutputSink& sink, const std::string& destination, const THalvedTile& tile) {
  if (!tile) return false;
  WriteTileFile(sink, destination, *tile);
  return true;
}

}  // namespace ardentile
