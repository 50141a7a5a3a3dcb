/*
 * Runs a tiling job behind a window: a click reads the settings from the host, the input is cut
 * into full-resolution tiles, smaller levels are built from those, and the viewer's files are
 * added. Control goes from the click handler through RunTilingJob, which checks and prepares, to
 * RunJobBody, which claims the folder and cuts, and on to CompleteLayout. The steps share the tile
 * size, TilePrefix, LevelCount and the level table as members, so these must be set before the cut
 * starts. Early returns and exceptions are told apart by outcome_, which is set ahead of the steps
 * that can fail.
 */
#include "engine/TilingJob.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "engine/BaseLevelCut.h"
#include "engine/FileError.h"
#include "engine/JobClaim.h"
#include "engine/JobFolder.h"
#include "engine/LevelBuilder.h"
#include "engine/StripFiles.h"
#include "layouts/DeepZoomLayout.h"
#include "layouts/FolderPath.h"
#include "layouts/PanoJSLayout.h"
#include "layouts/ViewerAssets.h"
#include "layouts/ViewerData.h"
#include "layouts/ZoomifyLayout.h"
#include "raster/RasterImage.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

bool IsAcceptedTileSize(const std::string& text) {
  // The text must match exactly, so "0256" or "256 " is refused even though it reads as a number;
  // RunTilingJob then falls back to 256.
  return text == "128" || text == "256" || text == "512" || text == "1024";
}

// The input file's name without folder and extension: photo.tif and photo.tiff give photo.
std::string ImageName(const std::string& inputPath) {
  // Only the last extension goes: scan.v2.tif gives scan.v2.
  return std::filesystem::path(inputPath).stem().string();
}

// Keeps the trailing separator, so a file name can be appended directly. A bare file name gives an
// empty string, which leaves later paths relative to the working directory.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of(kSep);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A level builder finds nothing to merge once the tile folder is gone, and so writes nothing
// and fails on nothing: a job whose tile folder vanished must not be reported as completed.
void RequireTileFolder(const std::string& tilePrefix) {
  const std::string folder = FolderOf(tilePrefix);
  std::error_code error;
  // The error_code overload returns false instead of throwing when the lookup itself fails, so
  // that case ends in the same ENOENT failure as a missing folder.
  if (!std::filesystem::is_directory(folder, error))
    ThrowFileError("Cannot find folder", folder, ENOENT);
}

// Every tile allocates buffers of a few MiB; kept in the heap rather than mapped and unmapped
// each time, they cost no page faults after the first tiles.
void KeepLargeBuffersInTheHeap() {
  // The static initialiser makes these calls once per process, on the first job to get this far.
  // Both values are in bytes: 64 MiB for the mapping threshold, 128 MiB for the trim threshold.
  static const bool once = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
  }();
  (void)once;
}

// The layout's name in the job record (and in the layout table of its files).
const char* RecordName(TViewerLayout layout) {
  switch (layout) {
    case TViewerLayout::PanoJS:
      return "panojs";
    case TViewerLayout::Zoomify:
      return "zoomify";
    case TViewerLayout::DeepZoom:
      return "deepzoom";
    case TViewerLayout::None:
      return "none";
  }
  // Reached only by a value outside the enumerators; it gives the function a result on every path.
  return "none";
}

}  // namespace

std::string FormatElapsed(int64_t milliseconds) {
  // Negative spans count as zero and whole days are dropped, so the hours stay within two digits:
  // 3725000 ms is 3725 s and gives 01:02:05, while 86400000 ms gives 00:00:00 again.
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000 % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

// Both references are kept for the job's whole life, so the source and the host must outlive it.
TTilingJob::TTilingJob(TVorel& vorel, TJobHost& host)
    : AssetFolder(ExecutableFolder()), vorel_(vorel), host_(host) {}

void TTilingJob::edtTXChange(const std::string& text) {
  TileSizeAccepted = IsAcceptedTileSize(text);
}

void TTilingJob::SetTileSizeBox(const std::string& text) {
  host_.SetTileSizeText(text);
  // Checks the text here as well, so TileSizeAccepted is right whether or not the host reports its
  // own change of the box.
  edtTXChange(text);
}

void TTilingJob::EnableInputs() {
  host_.SetControlEnabled(TControl::InputButton, true);
  host_.SetControlEnabled(TControl::Split, true);
}

void TTilingJob::DisableInputs() {
  host_.SetControlEnabled(TControl::InputButton, false);
  host_.SetControlEnabled(TControl::Split, false);
  // View is not given back by EnableInputs: only a job that completes with a viewer page turns it
  // on again, at the end of CompleteLayout.
  host_.SetControlEnabled(TControl::View, false);
}

void TTilingJob::ResetLevelBars() {
  for (int bar = 0; bar < kLevelBarCount; ++bar) {
    bars_[static_cast<std::size_t>(bar)].Position = 0;
    bars_[static_cast<std::size_t>(bar)].Visible = false;
    host_.ShowLevelBar(bar, bars_[static_cast<std::size_t>(bar)]);
  }
}

void TTilingJob::SetStatus(const std::string& text) {
  // Kept as well as shown, because btnTileClick appends the elapsed time to the last status.
  status_ = text;
  host_.ShowStatus(status_);
}

void TTilingJob::SetBar(int bar, int64_t maximum, int64_t position, bool visible) {
  TLevelBar& state = bars_[static_cast<std::size_t>(bar)];
  // The maximum is settled first, since std::clamp needs an upper bound no lower than 0. Lowering
  // it pulls the position along: at position 8 of 10, a new maximum of 5 gives 5 of 5.
  state.Maximum = std::max<int64_t>(maximum, 0);
  state.Position = std::clamp<int64_t>(position, 0, state.Maximum);
  state.Visible = visible;
  host_.ShowLevelBar(bar, state);
}

void TTilingJob::SetBarMaximum(int bar, int64_t maximum) {
  const TLevelBar& state = Bar(bar);
  SetBar(bar, maximum, state.Position, state.Visible);
}

void TTilingJob::SetBarPosition(int bar, int64_t position) {
  const TLevelBar& state = Bar(bar);
  SetBar(bar, state.Maximum, position, state.Visible);
}

void TTilingJob::SetBarVisible(int bar, bool visible) {
  const TLevelBar& state = Bar(bar);
  SetBar(bar, state.Maximum, state.Position, visible);
}

void TTilingJob::btnTileClick() {
  OutputFormat = "JPG";
  const int filter = host_.FilterIndex();
  // Indexes 1 to 3 pass through as they are; anything else, such as no selection, means Nearest.
  ResizeFilter = filter >= 1 && filter <= 3 ? filter : Nearest;
  JpegQuality = static_cast<uint8_t>(host_.QualityValue() & 0xFF);
  SetJpegQuality(JpegQuality);
  JobStartMs = host_.NowMs();
  TViewerLayout layout = host_.ViewerChoice();
  // These two layouts take 256 whatever the box says. It must be written before RunTilingJob,
  // which reads the size back from the host.
  if (layout == TViewerLayout::Zoomify || layout == TViewerLayout::DeepZoom) SetTileSizeBox("256");
  RunTilingJob(layout);
  JobEndMs = host_.NowMs();
  SetStatus(status_ + ". Elapsed time : " + FormatElapsed(JobEndMs - JobStartMs));
}

void TTilingJob::RunTilingJob(TViewerLayout layout) {
  ResetLevelBars();
  if (!TileSizeAccepted) SetTileSizeBox("256");
  const std::string input = host_.InputPath();
  std::error_code error;
  if (input.empty() || !std::filesystem::is_regular_file(input, error) || !vorel_.Valid) {
    host_.ShowMessage("File not found or bad file!");
    host_.SetControlEnabled(TControl::Stop, false);
    // Leaves without EndSteps: no input has been disabled and no folder claimed yet.
    outcome_ = TJobOutcome::Refused;
    return;
  }
  DisableInputs();
  // Cleared before Stop is enabled, so a request made through that button is not wiped out.
  StopRequested = false;
  // Stays 0 unless the job completes; CompleteLayout then copies the running count of written
  // tiles into it.
  tilesCreated_ = 0;
  tilesWritten_ = 0;
  host_.SetControlEnabled(TControl::Stop, true);
  SetStatus("Preparing data...");

  // The lower bound of 0 keeps a negative number from turning into a huge unsigned size.
  const uint32_t tileSize = static_cast<uint32_t>(std::max(StrToIntZero(host_.TileSizeText()), 0));
  TileWidth = static_cast<uint16_t>(std::min(tileSize, vorel_.Width));
  TileHeight = static_cast<uint16_t>(std::min(tileSize, vorel_.Height));
  // Set ahead of the steps that can return early, so a zero tile size or an input that does not
  // open is reported this way without further code.
  outcome_ = TJobOutcome::OpenFailed;
  // Must come before the divisions below, which would otherwise divide by zero.
  if (TileWidth == 0 || TileHeight == 0) {
    EndSteps();
    return;
  }
  // Rounds up so that a partial last column counts: width 1000 with tiles of 256 gives 1255 / 256
  // = 4. An image narrower than the tile size has become its own tile width, and gives 1.
  const uint32_t cols = (vorel_.Width + TileWidth - 1) / TileWidth;
  const uint32_t rows = (vorel_.Height + TileHeight - 1) / TileHeight;
  RaiseOpenFileLimit();
  KeepLargeBuffersInTheHeap();
  // The pool is kept from job to job and rebuilt only when the thread count changes. The old one
  // is destroyed first, so two sets of workers never exist side by side.
  if (!pool_ || poolThreads_ != Threads) {
    pool_.reset();
    pool_ = std::make_unique<TWorkerPool>(Threads);
    poolThreads_ = Threads;
  }
  try {
    RunJobBody(layout, tileSize, cols, rows);
  } catch (const std::exception& failure) {
    // Needed for failures between opening the input and the cut, such as a folder that cannot be
    // claimed. After a failed cut the file has already been closed once, so this is then a second
    // call.
    CloseInFile(vorel_);
    host_.SetBusyPointer(false);
    host_.ShowMessage(failure.what());
    outcome_ = TJobOutcome::Failed;
  }
  EndSteps();
}

void TTilingJob::RunJobBody(TViewerLayout layout, uint32_t tileSize, uint32_t cols, uint32_t rows) {
  // The merge reads no pixels: the shards have cut the full resolution.
  if (!Part.Merge && !OpenInFile(vorel_, host_.InputPath(), host_)) return;
  SetBar(0, static_cast<int64_t>(cols) * rows, 0, true);
  // Deep Zoom names its tiles from the top level, column and row alone, so the level table is
  // filled only for the other layouts.
  if (layout == TViewerLayout::DeepZoom) {
    LevelCount = DeepZoomTopLevel(vorel_.Width, vorel_.Height);
  } else {
    LevelCount = CountLevels(vorel_.Width, vorel_.Height, TileWidth);
    FillLevelTable(LevelTable, LevelCount, vorel_.Width, vorel_.Height, TileWidth);
  }
  for (int bar = 1; bar <= std::min<int>(LevelCount, kLevelBarCount - 1); ++bar)
    SetBarVisible(bar, true);

  const std::string outputFolder = host_.OutputFolderText();
  OutputDir = !outputFolder.empty() ? outputFolder : FolderOf(host_.InputPath());
  // An empty folder stays empty, since a lone separator would point at the root instead of the
  // working directory.
  if (!OutputDir.empty() && OutputDir.back() != kSep) OutputDir += kSep;
  // The folder is this job's alone from here to its end; what an earlier job left there is
  // cleared away before anything is written, and the input is never written over.
  TJobRecord record{RecordName(layout), ImageName(host_.InputPath()), vorel_.Width, vorel_.Height,
                    tileSize};
  // The record has to be complete before the claim, which is handed it along with the part being
  // run.
  RecordSettingsAndInput(record);
  lock_ = ClaimJobFolder(OutputDir, record, Part, AssetFolder, host_.InputPath());
  TTileNamer tileName;
  switch (layout) {
    case TViewerLayout::PanoJS:
    case TViewerLayout::None: {
      EnsureFolder(OutputDir + "img");
      // For photo.tif the prefix ends in photo_00000_, and column 3, row 2 adds 00003_00002. The
      // tile namers read TilePrefix and LevelCount through this when called, so neither may change
      // during the cut.
      TilePrefix = OutputDir + "img" + kSep + ImageName(host_.InputPath()) + "_" + Pad5(0) + "_";
      tileName = [this](uint32_t c, uint32_t r) {
        return TilePrefix + Pad5(static_cast<int32_t>(c)) + "_" + Pad5(static_cast<int32_t>(r));
      };
      break;
    }
    case TViewerLayout::Zoomify:
      EnsureFolder(OutputDir + "img");
      TilePrefix = OutputDir + "img" + kSep;
      tileName = [this](uint32_t c, uint32_t r) {
        return ZoomifyTileName(TilePrefix, LevelCount, c, r, LevelTable);
      };
      break;
    case TViewerLayout::DeepZoom: {
      std::string folder = OutputDir;
      // Each folder is made before the one inside it, and the separator is added only after the
      // call; the finished path, separator included, becomes the prefix.
      for (const char* part : {"ClientBin", "GeneratedImages", "dzc_output_images", "img_files"}) {
        folder += part;
        EnsureFolder(folder);
        folder += kSep;
      }
      TilePrefix = folder;
      tileName = [this](uint32_t c, uint32_t r) {
        return DeepZoomTileName(TilePrefix, LevelCount, c, r);
      };
      break;
    }
  }

  bool cutWhole = true;
  if (!Part.Merge) {
    try {
      cutWhole = CutBaseLevel(*this, cols, rows, tileName);
    } catch (...) {
      CloseInFile(vorel_);
      throw;
    }
    CloseInFile(vorel_);
  }

  // "Read file error" is shown: the image is not all there, so no pyramid is built over it.
  if (!cutWhole) {
    // Tested before the stop request, so a cut that failed and was also stopped counts as failed.
    outcome_ = TJobOutcome::Failed;
    return;
  }
  if (StopRequested) {
    SetStatus("Tiling aborted");
    outcome_ = TJobOutcome::Aborted;
    return;
  }
  SetBarPosition(0, Bar(0).Maximum);
  // A PanoJS or None job looks at the viewer choice again now that its tiles are cut.
  if (layout == TViewerLayout::PanoJS || layout == TViewerLayout::None) {
    // Only these two can be swapped, because they share one tile naming. Any choice other than
    // PanoJS, Zoomify and Deep Zoom included, ends as None here.
    layout =
        host_.ViewerChoice() == TViewerLayout::PanoJS ? TViewerLayout::PanoJS : TViewerLayout::None;
    if (record.Layout != RecordName(layout)) {
      record.Layout = RecordName(layout);
      WriteJobRecord(OutputDir, record);
    }
  }
  CompleteLayout(layout, cols, rows);
  // An aborted job must not leave a shard mark or a merged record behind.
  if (outcome_ != TJobOutcome::Completed) return;
  if (Part.IsShard()) {
    MarkShardDone(OutputDir, record, Part);
  } else if (Part.Merge) {
    // The folder now holds exactly what one run of the whole job leaves.
    WriteJobRecord(OutputDir, record);
    // Comes after the record: if writing that throws, the marks are still there.
    RemoveShardMarks(OutputDir);
  }
}

void TTilingJob::RecordSettingsAndInput(TJobRecord& record) const {
  record.Quality = JpegQuality;
  record.Filter = ResizeFilter;
  struct stat input {};
  // An input that cannot be examined does not end the job; the record just goes without size and
  // time. The time is a single count of nanoseconds, so 2 s and 5 ns give 2000000005.
  if (::stat(host_.InputPath().c_str(), &input) == 0) {
    record.HasInput = true;
    record.InputSize = static_cast<uint64_t>(input.st_size);
    record.InputTimeNs = static_cast<int64_t>(input.st_mtim.tv_sec) * 1000000000 +
                         static_cast<int64_t>(input.st_mtim.tv_nsec);
  }
}

void TTilingJob::CompleteLayout(TViewerLayout layout, uint32_t cols, uint32_t rows) {
  const auto width = vorel_.Width;
  const auto height = vorel_.Height;
  const auto columns = static_cast<int32_t>(cols);
  const auto tileRows = static_cast<int32_t>(rows);
  // Unpacks a viewer archive into the output folder, and takes the busy pointer away on failure
  // too before passing the exception on.
  const auto archive = [this](const char* name) {
    host_.SetBusyPointer(true);
    try {
      ExtractViewerAssetsFrom(AssetFolder / name, OutputDir);
    } catch (...) {
      host_.SetBusyPointer(false);
      throw;
    }
    host_.SetBusyPointer(false);
  };
  switch (layout) {
    case TViewerLayout::None:
      RequireTileFolder(TilePrefix);
      // A shard skips the completed status here and gets its own below, after the common checks.
      if (Part.IsShard()) break;
      SetStatus("Tiling completed (X = " + FormatGrouped(cols) + " / Y = " + FormatGrouped(rows) +
                ")");
      tilesCreated_ = tilesWritten_;
      outcome_ = TJobOutcome::Completed;
      return;
    case TViewerLayout::PanoJS:
      SetStatus("Creating scaled images");
      // Cuts off the last six characters, the 00000_ of the full resolution, so that the builder
      // gets the part of the name common to all levels.
      BuildPanoJSLevels(*this, TilePrefix.substr(0, TilePrefix.size() - 6), columns, tileRows,
                        LevelCount);
      // A shard ends with its levels and a stopped job goes no further; both skip the page and
      // fall through to the common end.
      if (StopRequested || Part.IsShard()) break;
      SetStatus("Copying PanoJS files");
      archive("panojs.z");
      WritePanoJSPage(OutputDir, TilePrefix, width, height, TileWidth);
      break;
    case TViewerLayout::Zoomify:
      SetStatus("Creating scaled images");
      BuildZoomifyLevels(*this, TilePrefix, columns, tileRows, LevelCount);
      if (StopRequested || Part.IsShard()) break;
      SetStatus("Copying OpenZoom files");
      // Viewers read NUMTILES from the level table, whatever the builder wrote.
      WriteImageProperties(width, height, SumTileCounts(LevelTable, LevelCount), TileWidth,
                           TilePrefix);
      archive("openzoom.z");
      WriteZoomifyViewerData(TilePrefix, width, height, TileWidth, TileHeight);
      break;
    case TViewerLayout::DeepZoom:
      SetStatus("Creating scaled images");
      BuildDeepZoomLevels(*this, TilePrefix, columns, tileRows, LevelCount);
      if (StopRequested || Part.IsShard()) break;
      SetStatus("Copying OpenZoom files");
      archive("deepzoom.z");
      WriteDeepZoomImage(width, height, TilePrefix);
      WriteDeepZoomCollection(width, height, TileWidth, TilePrefix);
      WriteDeepZoomViewerData(TilePrefix, width, height, TileWidth, TileHeight);
      break;
  }
  // Read again after the switch, so a stop asked for while the viewer files were being copied also
  // ends as aborted. It comes before the folder check, which could otherwise turn an abort into a
  // failure.
  if (StopRequested) {
    outcome_ = TJobOutcome::Aborted;
    return;
  }
  RequireTileFolder(TilePrefix);
  tilesCreated_ = tilesWritten_;
  if (Part.IsShard()) {
    // The page and descriptors are the merge's, once every shard is done.
    SetStatus("Shard " + FormatGrouped(Part.Shard) + "/" + FormatGrouped(Part.Shards) +
              " completed. " + FormatGrouped(static_cast<int64_t>(tilesWritten_)) +
              " tiles created");
    outcome_ = TJobOutcome::Completed;
    return;
  }
  // Reached only by a whole or merged job with a viewer; None and shards have returned above,
  // leaving View off.
  host_.SetControlEnabled(TControl::View, true);
  SetStatus("Tiling completed. " + FormatGrouped(static_cast<int64_t>(tilesWritten_)) +
            " tiles created");
  outcome_ = TJobOutcome::Completed;
}

void TTilingJob::EndSteps() {
  // Lets go of the claimed folder before the inputs come back, so a new job can claim it. Success,
  // failure and the zero tile size all pass through here.
  lock_.reset();
  EnableInputs();
  host_.SetBusyPointer(false);
  host_.SetControlEnabled(TControl::Stop, false);
}

}  // namespace ardentile
