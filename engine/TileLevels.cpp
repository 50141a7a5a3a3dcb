#include "engine/TileLevels.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "base/Failure.h"
#include "engine/BaseLevelCut.h"
#include "engine/JobClaim.h"
#include "engine/JobFolder.h"
#include "engine/JobOutput.h"
#include "engine/LevelBuilder.h"
#include "engine/OutputNames.h"
#include "engine/StripFiles.h"
#include "layouts/AtomicFile.h"
#include "layouts/FolderPath.h"
#include "layouts/FolderStore.h"
#include "layouts/ImageName.h"
#include "layouts/PageCaption.h"
#include "layouts/PagelessSink.h"
#include "layouts/RootedSink.h"
#include "layouts/SziSink.h"
#include "layouts/TileFileLayouts.h"
#include "layouts/ViewerAssets.h"
#include "layouts/WebText.h"
#include "layouts/ZipSink.h"
#include "raster/RasterImage.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of(kSep);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A level builder finds nothing to merge once the tile folder is gone, and so writes nothing
// and fails on nothing: a job whose tile folder vanished must not be reported as completed.
void RequireTileFolder(const TOutputStore& store, const std::string& outputDir,
                       const std::string& tilePrefix) {
  const std::string folder = FolderOf(tilePrefix);
  std::string relative = RelativeUnder(outputDir, folder);
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  if (!store.IsFolder(relative)) ThrowFileError("Cannot find folder", folder, ENOENT);
}

}  // namespace

TTileLevels::TTileLevels(TJob& job) : job_(job), settings_(job.Settings()) {}

TTileLevels::~TTileLevels() {
  CloseOutput();
}

void TTileLevels::Pump() {
  job_.Pump();
}

void TTileLevels::ReadFailed(const std::string& reason) {
  job_.ReadFailed(reason);
}

void TTileLevels::CountTileWritten() {
  job_.CountTileWritten();
}

TVorel& TTileLevels::Vorel() const {
  return job_.Source();
}

TJobEvents& TTileLevels::Events() {
  return job_.Events();
}

const std::filesystem::path& TTileLevels::AssetFolder() const {
  return job_.AssetFolder();
}

void TTileLevels::NumberLevelBars(bool fullResolutionIsZero) {
  // Bar k shows the k-th halving; PanoJS counts levels from full resolution, Zoomify and Deep
  // Zoom from the smallest.
  const auto number = [&](int halvings) {
    return fullResolutionIsZero ? halvings : static_cast<int>(LevelCount) - halvings;
  };
  for (int bar = 0; bar < kLevelBarCount; ++bar) {
    TLevelBar& state = bars_[static_cast<std::size_t>(bar)];
    state.FirstLevel = number(bar);
    state.LastLevel = number(bar < kLevelBarCount - 1 ? bar : std::max<int>(bar, LevelCount));
  }
}

void TTileLevels::SetStatus(const std::string& text) {
  job_.SetStatus(text);
}

void TTileLevels::SetBar(int bar, int64_t maximum, int64_t position, bool visible) {
  TLevelBar& state = bars_[static_cast<std::size_t>(bar)];
  state.Maximum = std::max<int64_t>(maximum, 0);
  state.Position = std::clamp<int64_t>(position, 0, state.Maximum);
  state.Visible = visible;
  job_.Events().ShowLevelBar(bar, state);
}

void TTileLevels::SetBarMaximum(int bar, int64_t maximum) {
  const TLevelBar& state = Bar(bar);
  SetBar(bar, maximum, state.Position, state.Visible);
}

void TTileLevels::SetBarPosition(int bar, int64_t position) {
  const TLevelBar& state = Bar(bar);
  SetBar(bar, state.Maximum, position, state.Visible);
}

void TTileLevels::SetBarVisible(int bar, bool visible) {
  const TLevelBar& state = Bar(bar);
  SetBar(bar, state.Maximum, state.Position, visible);
}

void TTileLevels::Build() {
  ResizeFilter = settings_.Filter;
  JpegQuality = static_cast<uint8_t>(settings_.Quality & 0xFF);
  Jpeg.SetJpegQuality(JpegQuality);
  Jpeg.FullChroma = settings_.Chroma == TChroma::Full444;
  // The job's own copy: the input may be chosen again once the job has ended.
  keptProfile_ = Vorel().IccProfile;
  Jpeg.Icc = keptProfile_;
  SetStatus("Preparing data...");
  Start();
}

void TTileLevels::Start() {
  const TTileFileLayout* layout = FindTileFileLayout(settings_.Layout);
  if (layout == nullptr) throw std::invalid_argument("Unknown layout " + settings_.Layout);
  // Some layouts take their own size whatever they are given.
  const TLayoutLimits limits = layout->Limits();
  const uint32_t tileSize = settings_.TileSize == 0 || limits.OverridesTileSize
                                ? limits.DefaultTileSize
                                : settings_.TileSize;
  TVorel& source = Vorel();
  TileWidth = static_cast<uint16_t>(std::min(tileSize, source.Width));
  TileHeight = static_cast<uint16_t>(std::min(tileSize, source.Height));
  job_.SetOutcome(TJobOutcome::OpenFailed);
  if (TileWidth == 0 || TileHeight == 0) return;
  columns_ = (source.Width + TileWidth - 1) / TileWidth;
  rows_ = (source.Height + TileHeight - 1) / TileHeight;
  RaiseOpenFileLimit();
  pool_ = std::make_unique<TWorkerPool>(settings_.Threads);
  RunJobBody(*layout, tileSize, columns_, rows_);
}

void TTileLevels::RunJobBody(const TTileFileLayout& chosen, uint32_t tileSize, uint32_t cols,
                             uint32_t rows) {
  const std::string input = settings_.Input.string();
  // The merge reads no pixels: the shards have cut the full resolution.
  if (!Part().Merge) {
    if (!OpenInFile(Vorel(), input, job_.Reader())) {
      job_.SetReason(job_.Reader().First());
      return;
    }
  }
  TTileJobState state = PlanLevels(chosen, cols, rows);
  const std::string outputFolder = settings_.Output.string();
  OutputDir = !outputFolder.empty() ? outputFolder : FolderOf(input);
  if (!OutputDir.empty() && OutputDir.back() != kSep) OutputDir += kSep;
  job_.SetOutput(settings_.Container != TContainer::Folder ? job_.ZipPath()
                                                           : std::filesystem::path(OutputDir));
  TJobRecord record{std::string(chosen.Name()), state.ImageName, Vorel().Width, Vorel().Height,
                    tileSize};
  RecordSettingsAndInput(record);
  OpenOutput(record);
  state.OutputDir = OutputDir;
  state.Store = store_;
  chosen.Prepare(state);
  TilePrefix = state.TilePrefix;
  if (!CutBase(chosen, state)) return;
  SetBarPosition(0, Bar(0).Maximum);
  EndAfterCut(chosen, state, record);
}

TTileJobState TTileLevels::PlanLevels(const TTileFileLayout& chosen, uint32_t cols, uint32_t rows) {
  SetBar(0, static_cast<int64_t>(cols) * rows, 0, true);
  TTileJobState state;
  state.ImageName = ImageNameOf(settings_.Input);
  state.Width = Vorel().Width;
  state.Height = Vorel().Height;
  state.TileWidth = TileWidth;
  state.TileHeight = TileHeight;
  state.Columns = cols;
  state.Rows = rows;
  state.LevelTable = LevelTable;
  chosen.CountLevels(state);
  LevelCount = state.LevelCount;
  LevelTable = state.LevelTable;
  NumberLevelBars(chosen.Choice() == TViewerLayout::PanoJS ||
                  chosen.Choice() == TViewerLayout::None);
  for (int bar = 1; bar <= std::min<int>(LevelCount, kLevelBarCount - 1); ++bar)
    SetBarVisible(bar, true);
  return state;
}

bool TTileLevels::CutBase(const TTileFileLayout& chosen, const TTileJobState& state) {
  const TTileNamer tileName = [&](uint32_t c, uint32_t r) { return chosen.TileName(state, c, r); };
  bool cutWhole = true;
  if (!Part().Merge) {
    try {
      cutWhole = CutBaseLevel(*this, state.Columns, state.Rows, tileName);
    } catch (...) {
      CloseInFile(Vorel());
      throw;
    }
    CloseInFile(Vorel());
    // The tiles of an input written over while it was read would pass for a good pyramid.
    if (cutWhole && !Stopped()) job_.RequireSameInput();
  }
  // "Read file error" is shown: the image is not all there, so no pyramid is built over it.
  if (!cutWhole) {
    job_.SetOutcome(TJobOutcome::Failed);
    return false;
  }
  if (Stopped()) {
    SetStatus("Tiling aborted");
    job_.SetOutcome(TJobOutcome::Aborted);
    return false;
  }
  return true;
}

void TTileLevels::EndAfterCut(const TTileFileLayout& chosen, TTileJobState& state,
                              TJobRecord& record) {
  // A layout may become another that shares its tiles, as the viewer choice says now.
  const std::optional<TViewerLayout> choice = job_.Events().ViewerChoiceAfterCut();
  const TTileFileLayout& layout = choice ? chosen.AfterCut(*choice) : chosen;
  if (record.Layout != layout.Name()) {
    record.Layout = layout.Name();
    // A zip's work folder keeps no record.
    if (staging_.empty()) WriteJobRecord(*sink_, OutputDir, record);
  }
  CompleteLayout(layout, state);
  if (job_.Outcome() != TJobOutcome::Completed) return;
  if (Part().IsShard())
    MarkShardDone(*sink_, OutputDir, record, Part());
  else if (Part().Merge)
    EndMerge(*sink_, OutputDir, *store_, record);
}

void TTileLevels::CloseOutput() {
  // A zip not committed goes with its sink, and the work folder with it.
  tileStore_ = nullptr;
  sink_.reset();
  stagingStore_.reset();
  if (!staging_.empty()) {
    try {
      RemoveFolderTree(staging_);
    } catch (const std::exception&) {
      // A work folder that cannot go is the next job's to clear.
    }
    staging_.clear();
  }
}

void TTileLevels::OpenOutput(const TJobRecord& record) {
  const bool zip = settings_.Container != TContainer::Folder;
  RefuseUnwritableOutput(*FindLayout(record.Layout), record,
                         zip ? job_.ZipPath() : std::filesystem::path(OutputDir), zip);
  if (settings_.Container == TContainer::Szi)
    throw std::runtime_error("A .szi holds a Deep Zoom image: choose the layout " +
                             std::string(kSziLayout) + ".");
  if (zip) {
    RefuseZipForParts(settings_, Part());
    // Strips are cut and tiles read back in a work folder beside the zip, which keeps every
    // entry as it goes out.
    job_.ClaimZipFile();
    const std::string zip = job_.ZipPath().string();
    staging_ = TemporaryNameFor(zip);
    OutputDir = staging_.string() + kSep;
    stagingStore_ = std::make_unique<TFolderStore>(staging_);
    store_ = stagingStore_.get();
    std::unique_ptr<TOutputSink> inner =
        std::make_unique<TZipSink>(zip, IsUtf8(record.Image), store_);
    if (!settings_.WritesPage) inner = std::make_unique<TPagelessSink>(std::move(inner));
    sink_ = std::make_unique<TRootedSink>(std::move(inner), OutputDir);
    return;
  }
  // The folder is this job's alone from here to its end; what an earlier job left there is
  // cleared away before anything is written, and the input is never written over.
  store_ = &job_.Store(OutputDir);
  // A store of another kind may tell a file written whole from one begun and committed.
  if (dynamic_cast<TFolderStore*>(store_) != nullptr) tileStore_ = store_;
  job_.ClaimFolder(*store_, record);
  sink_ = settings_.WritesPage
              ? std::make_unique<TRootedSink>(*store_, OutputDir)
              : std::make_unique<TRootedSink>(std::make_unique<TPagelessSink>(*store_), OutputDir);
}

void TTileLevels::RecordSettingsAndInput(TJobRecord& record) const {
  record.Quality = JpegQuality;
  record.Filter = ResizeFilter;
  // What the reader makes of the input's pixels decides the tiles' bytes too.
  if (Vorel().Background != std::array<uint8_t, 3>{255, 255, 255})
    record.Background = Vorel().Background;
  record.KeepColours = !Vorel().IccProfile.empty();
  record.NoPage = !settings_.WritesPage;
  RecordInput(record, settings_.Input);
}

bool TTileLevels::Stopped() const {
  return job_.StopRequested;
}

bool TTileLevels::LevelsOnly() const {
  return Part().IsShard();
}

const TJobPart& TTileLevels::Part() const {
  return job_.Part();
}

void TTileLevels::BuildLevels(bool fullResolutionIsZero, const TLevelNamer& name) {
  BuildHalvedLevels(*this, static_cast<int32_t>(columns_), static_cast<int32_t>(rows_), LevelCount,
                    fullResolutionIsZero, name);
}

void TTileLevels::UnpackAssets(const TAssetEdit& edit) {
  Events().SetBusyPointer(true);
  try {
    // Without a page the archive is still read, for the layout's edit of its page.
    TDiscardingSink discarded;
    const TPageCaption caption{settings_.Title, settings_.Attribution};
    ExtractViewerAssets(AssetFolder() / finishing_->AssetArchive(),
                        settings_.WritesPage ? Sink() : discarded, OutputDir,
                        [&](const std::string& path, std::string& bytes) {
                          if (edit) edit(path, bytes);
                          if (path == finishing_->PageName()) CaptionPage(bytes, caption);
                        });
  } catch (...) {
    Events().SetBusyPointer(false);
    throw;
  }
  Events().SetBusyPointer(false);
}

void TTileLevels::CompleteLayout(const TTileFileLayout& layout, TTileJobState& state) {
  finishing_ = &layout;
  layout.Finish(state, *this);
  if (Stopped()) {
    job_.SetOutcome(TJobOutcome::Aborted);
    return;
  }
  RequireTileFolder(*store_, OutputDir, TilePrefix);
  sink_->Commit();
  if (Part().IsShard()) {
    // The page and descriptors are the merge's, once every shard is done.
    SetStatus("Shard " + FormatGrouped(Part().Shard) + "/" + FormatGrouped(Part().Shards) +
              " completed. " + FormatGrouped(static_cast<int64_t>(job_.Tiles())) +
              " tiles created");
    job_.SetOutcome(TJobOutcome::Completed);
    return;
  }
  if (!layout.PageName().empty() && settings_.WritesPage)
    job_.SetPage(OutputDir + layout.PageName());
  SetStatus(layout.CompletedStatus(state, job_.Tiles()));
  job_.SetOutcome(TJobOutcome::Completed);
}

}  // namespace ardentile
