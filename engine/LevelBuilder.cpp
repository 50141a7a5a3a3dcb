#include "engine/LevelBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A tile of the level above, read back whole; a missing one (or one that is not a regular
// file of its own) stays empty.
void LoadStored(const TOutputStore& store, const std::string& path, RasterImage& image) {
  const TFd fd = store.Open(path, O_RDONLY);
  if (!fd.IsOpen()) return;
  std::vector<uint8_t> content;
  struct stat info {};
  if (::fstat(fd.Get(), &info) == 0) content.resize(static_cast<std::size_t>(info.st_size));
  // A file that shrank since its size was taken is read as far as it goes.
  content.resize(ReadUpTo(fd.Get(), content.data(), content.size()));
  LoadRasterBytes(content, store.Shown(path), image);
}

struct TRasterSet {
  std::array<RasterImage, 5> images;
  ~TRasterSet() {
    for (auto& image : images) ReleaseRaster(image);
  }
};

// The extension the layouts give the job's tiles: its output format in lower case.
std::string TileExtension(const std::string& outputFormat) {
  std::string extension = "." + outputFormat;
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The levels of one pass: Source's grid is Columns x Rows tiles, Target is made from it.
struct THalvingLevels {
  uint32_t Pass = 0;  // from 1, the levels below full resolution in order
  uint32_t Source = 0;
  uint32_t Target = 0;
  uint32_t Columns = 0;
  uint32_t Rows = 0;
};

// One pass of BuildHalvedLevels: every tile of the target level this run makes, from the up
// to four tiles of the source level above it.
class THalvingPass {
 public:
  THalvingPass(TTileLevels& job, const TLevelNamer& name, const std::string& extension,
               const THalvingLevels& levels, uint32_t fullRows)
      : job_(job),
        name_(name),
        extension_(extension),
        levels_(levels),
        fullRows_(fullRows),
        filter_(static_cast<ScalingFilter>(job.ResizeFilter)),
        bar_(static_cast<int>(std::min<uint32_t>(levels.Pass, 10))),
        across_((levels.Columns + 1) / 2),
        down_((levels.Rows + 1) / 2),
        results_(job.Pool(), 2 * job.Pool().Workers() + 2) {}

  // False, after the status "Tiling aborted", when Stop was found.
  bool Run() {
    if (levels_.Pass >= 10) job_.SetBarPosition(bar_, 0);
    job_.SetBarMaximum(bar_, static_cast<int64_t>(levels_.Columns) * levels_.Rows);
    for (uint32_t y = 0; 2 * y < levels_.Rows; ++y) {
      if (!BuildsLevelRow(job_.Part(), y, levels_.Pass, fullRows_)) {
        AdvanceBar(4 * static_cast<int64_t>(across_));
        continue;
      }
      if (!WriteRow(y)) return false;
    }
    job_.SetBarPosition(bar_, job_.Bar(bar_).Maximum);
    return true;
  }

 private:
  // A source beyond the grid of its level is missing, whatever lies on disk under its name
  // (an earlier, larger job's tile, say); its name is still formed, as that makes the
  // layout's folder.
  std::string SourcePath(uint32_t x, uint32_t y, bool create) {
    std::string path = job_.InStore(name_(levels_.Source, x, y) + extension_);
    if (create) MakeFolderOf(path);
    return x < levels_.Columns && y < levels_.Rows ? path : std::string();
  }

  void MakeFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folder = path.substr(0, slash);
    if (folder == lastFolder_) return;
    job_.Store().MakeFolder(folder);
    lastFolder_ = folder;
  }

  // The four sources of target tile (x, y), then the tile itself.
  std::array<std::string, 5> Paths(uint32_t x, uint32_t y, bool create) {
    std::array<std::string, 5> paths{
        SourcePath(2 * x, 2 * y, create), SourcePath(2 * x + 1, 2 * y, create),
        SourcePath(2 * x, 2 * y + 1, create), SourcePath(2 * x + 1, 2 * y + 1, create),
        job_.InStore(name_(levels_.Target, x, y) + extension_)};
    if (create) MakeFolderOf(paths[4]);
    return paths;
  }

  // Whether this run makes the tile: when resuming, only one not complete on disk yet. Tiles
  // in place keep their folders: formed once more at the grid's right and bottom edges,
  // where a neighbour beyond the grid names a folder that may hold nothing else.
  bool Builds(uint32_t x, uint32_t y) {
    if (!job_.Part().Resume) return true;
    const std::string destination = job_.InStore(name_(levels_.Target, x, y) + extension_);
    if (!LooksLikeWholeTile(job_.Store(), destination, "jpeg")) return true;
    if (x + 1 == across_ || y + 1 == down_) Paths(x, y, true);
    return false;
  }

  // Tiles of this pass are worked out ahead, in order, on the workers, and staged in the
  // folder where there is one; the job thread gives them their names, shows progress and
  // checks Stop exactly as a sequential build does.
  void SubmitAhead() {
    while (results_.HasRoom() && nextY_ < down_) {
      if (!BuildsLevelRow(job_.Part(), nextY_, levels_.Pass, fullRows_)) {
        ++nextY_;
        continue;
      }
      const uint32_t x = nextX_++;
      const uint32_t y = nextY_;
      if (nextX_ == across_) {
        nextX_ = 0;
        ++nextY_;
      }
      if (!Builds(x, y)) continue;
      const auto tile = Paths(x, y, false);
      planned_.emplace_back(x, y);
      results_.Add([&store = job_.Store(), tiles = job_.TileStore(), tile,
                    path = job_.OutputDir + tile[4], filter = filter_, &jpeg = job_.Jpeg,
                    &plans = plans_]() -> std::optional<TStagedTile> {
        THalvedTile halved =
            MergeAndHalve(store, tile[0], tile[1], tile[2], tile[3], filter, jpeg, &plans);
        if (!halved) return std::nullopt;
        return TStagedTile::Stage(tiles, tile[4], path, std::move(*halved));
      });
    }
  }

  // Writes the tiles of target row y this run makes; false, after the status
  // "Tiling aborted", when Stop was found.
  bool WriteRow(uint32_t y) {
    job_.SetStatus("Level " + std::to_string(levels_.Pass + 1) + " - scaling row " +
                   FormatGrouped(2 * y + 1) + "+" + FormatGrouped(2 * y + 2) + "/" +
                   FormatGrouped(levels_.Rows));
    job_.Pump();
    if (job_.Stopped()) {
      results_.Discard();
      job_.SetStatus("Tiling aborted");
      return false;
    }
    for (uint32_t x = 0; 2 * x < levels_.Columns; ++x) {
      // Having looked this far ahead tells whether this tile is one to make.
      SubmitAhead();
      if (planned_.empty() || planned_.front() != std::make_pair(x, y)) {
        AdvanceBar(4);
        continue;
      }
      planned_.pop_front();
      const auto tile = Paths(x, y, true);
      if (std::optional<TStagedTile> halved = results_.Take()) {
        halved->Place(job_.Sink());
        job_.CountTileWritten();
      }
      AdvanceBar(4);
      job_.Pump();
    }
    return true;
  }

  void AdvanceBar(int64_t steps) { job_.SetBarPosition(bar_, job_.Bar(bar_).Position + steps); }

  TTileLevels& job_;
  const TLevelNamer& name_;
  const std::string& extension_;
  const THalvingLevels levels_;
  const uint32_t fullRows_;
  const ScalingFilter filter_;
  std::string lastFolder_;
  const int bar_;
  const uint32_t across_;  // the target level's grid
  const uint32_t down_;
  std::deque<std::pair<uint32_t, uint32_t>> planned_;  // (x, y) submitted, not yet taken
  uint32_t nextX_ = 0, nextY_ = 0;                     // the next tile to look at for submitting
  // Before the results: the tasks under way use them until the results are discarded.
  TResamplePlans plans_;
  TOrderedResults<std::optional<TStagedTile>> results_;
};

}  // namespace

void BuildHalvedLevels(TTileLevels& job, int32_t columns, int32_t rows, uint16_t levelCount,
                       bool fullResolutionIsZero, const TLevelNamer& name) {
  if (levelCount == 0) return;
  const std::string extension = TileExtension(job.OutputFormat);
  THalvingLevels levels{.Columns = static_cast<uint32_t>(columns),
                        .Rows = static_cast<uint32_t>(rows)};
  const uint32_t fullRows = levels.Rows;
  for (uint32_t pass = 1; pass <= levelCount; ++pass) {
    levels.Pass = pass;
    levels.Source = fullResolutionIsZero ? pass - 1 : levelCount - pass + 1;
    levels.Target = fullResolutionIsZero ? pass : levelCount - pass;
    if (!THalvingPass(job, name, extension, levels, fullRows).Run()) return;
    levels.Columns = (levels.Columns + 1) / 2;
    levels.Rows = (levels.Rows + 1) / 2;
  }
}

THalvedTile MergeAndHalve(const TOutputStore& store, const std::string& topLeft,
                          const std::string& topRight, const std::string& bottomLeft,
                          const std::string& bottomRight, ScalingFilter filter,
                          const TTileEncoding& jpeg, TResamplePlans* plans) {
  TRasterSet set;
  auto& [tl, tr, bl, br, merged] = set.images;
  const std::array<std::pair<const std::string*, RasterImage*>, 4> sources{
      {{&topLeft, &tl}, {&topRight, &tr}, {&bottomLeft, &bl}, {&bottomRight, &br}}};
  for (const auto& [path, image] : sources)
    if (!path->empty()) LoadStored(store, *path, *image);
  CreateRaster(tl.Width + tr.Width, tl.Height + bl.Height, merged);
  PasteRaster(tl, 0, 0, tl.Width, tl.Height, merged, 0, 0);
  PasteRaster(tr, 0, 0, tr.Width, tr.Height, merged, tl.Width, 0);
  PasteRaster(bl, 0, 0, bl.Width, bl.Height, merged, 0, tl.Height);
  PasteRaster(br, 0, 0, br.Width, br.Height, merged, tl.Width, tl.Height);
  const int32_t width = std::max(merged.Width / 2, 1);
  const int32_t height = std::max(merged.Height / 2, 1);
  ResampleRaster(merged, width, height, filter, plans);
  if (!IsValidRaster(merged)) return std::nullopt;
  return EncodeJpeg(merged.Bits.data(), merged.Width, merged.Height, TJpegPixelOrder::BGR, jpeg);
}

bool SaveRaster(TOutputSink& sink, const std::string& destination, const THalvedTile& tile) {
  if (!tile) return false;
  WriteTileFile(sink, destination, *tile);
  return true;
}

}  // namespace ardentile
