#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/JobHost.h"
#include "engine/JobPart.h"
#include "engine/JobSettings.h"
#include "engine/OutputLock.h"
#include "engine/WorkerPool.h"
#include "layouts/JobFiles.h"
#include "layouts/LevelCount.h"
#include "layouts/OutputSink.h"
#include "raster/Resample.h"
#include "raster/TileFormat.h"
#include "source/VorelManager.h"

namespace ardentile {

class TTileLayout;
struct TTileJobState;

enum class TJobOutcome {
  NotRun,      // no job yet
  Refused,     // input missing or not valid: nothing started
  OpenFailed,  // the source could not be opened
  Completed,
  Aborted,  // Stop
  Failed,   // an error ended the job (shown in a message box)
};

// The tiling job and the state it keeps between jobs (the job fields of the main window).
class TTilingJob {
 public:
  TTilingJob(TVorel& vorel, TJobHost& host);

  // Job fields.
  std::string OutputDir;
  std::string TilePrefix;
  std::string OutputFormat = "JPG";
  uint8_t JpegQuality = 100;
  // How this job writes every JPEG: its quality, its chroma and the profile the input keeps.
  TTileEncoding Jpeg;
  int32_t ResizeFilter = Nearest;
  uint16_t TileWidth = 0;
  uint16_t TileHeight = 0;
  bool TileSizeAccepted = false;
  // Set by Stop (or Ctrl-C on the command line) at any time; polled by the job.
  std::atomic<bool> StopRequested{false};
  int64_t JobStartMs = 0;
  int64_t JobEndMs = 0;

  TLevelTable LevelTable{};
  uint16_t LevelCount = 0;

  // Where the viewer asset archives lie: the program's own folder unless a test says otherwise.
  std::filesystem::path AssetFolder;
  // Worker threads for pixel work; 1 keeps everything on the job's thread, 0 means one per core.
  int Threads = 0;
  // The part of the job this run does (the command line's --resume, --shard, --merge); the
  // window always runs the whole job from the start.
  TJobPart Part;
  // Set by a caller (the command line) for a whole job that fails before writing any tile to
  // take back what it made in the output folder: its record, when the folder held none, its
  // strips and the folders of its tree it made. The window leaves the folder as it is.
  bool TakeBackWhenUnused = false;
  // Where the files go: the output folder, or one zip file named after it (ZipPath()).
  TContainer Container = TContainer::Folder;
  // For tests: the sink a folder run writes through instead of the folder itself, given the
  // output folder. The job still cuts its strips and reads its tiles back in that folder.
  std::function<std::unique_ptr<TOutputSink>(const std::string& folder)> SinkForFolder;

  // The Split command: reads the settings, runs the job, appends the elapsed time.
  void btnTileClick();
  // Runs a job of a layout built from tiles. The window's viewer choice is still read once
  // the tiles are cut: PanoJS and None may turn into each other then.
  void RunTilingJob(const TJobSettings& settings);
  void btnStopClick() { StopRequested = true; }
  // The tile-size box's change handler.
  void edtTXChange(const std::string& text);

  void EnableInputs();
  void DisableInputs();
  void ResetLevelBars();
  // Gives each bar the numbers its levels have in the layout's files.
  void NumberLevelBars(bool fullResolutionIsZero);

  // Progress and status, mirrored to the host.
  void SetStatus(const std::string& text);
  const std::string& Status() const { return status_; }
  void SetBar(int bar, int64_t maximum, int64_t position, bool visible);
  void SetBarMaximum(int bar, int64_t maximum);
  void SetBarPosition(int bar, int64_t position);
  void SetBarVisible(int bar, bool visible);
  const TLevelBar& Bar(int bar) const { return bars_[static_cast<std::size_t>(bar)]; }

  // Outcome of the last job, for the command line's exit status.
  TJobOutcome LastOutcome() const { return outcome_; }
  // Tiles the last completed job created (the number its completion message shows).
  uint64_t TilesCreated() const { return tilesCreated_; }
  // Called once for each tile file the running job has written.
  void CountTileWritten() { ++tilesWritten_; }
  // Tile files the last job wrote, whatever its outcome.
  uint64_t TilesWritten() const { return tilesWritten_; }

  TVorel& Vorel() { return vorel_; }
  // The workers of the running job.
  TWorkerPool& Pool() { return *pool_; }
  TJobHost& Host() { return host_; }
  // Every file the running job makes goes through it, named by its full path under OutputDir.
  TOutputSink& Sink() { return *sink_; }
  // The zip file a job with the zip container makes: the output folder's path plus ".zip".
  std::filesystem::path ZipPath() const;

 private:
  void SetTileSizeBox(const std::string& text);
  void RunJobBody(const TTileLayout& chosen, uint32_t tileSize, uint32_t cols, uint32_t rows);
  void CompleteLayout(const TTileLayout& layout, TTileJobState& state);
  void EndSteps();
  void TakeBackUnusedFolder();
  // Claims the output folder for a folder run, or makes the zip and its work folder.
  void OpenOutput(const TJobRecord& record);
  // The settings that decide the bytes, and the input's size and time.
  void RecordSettingsAndInput(TJobRecord& record) const;

  TVorel& vorel_;
  TJobHost& host_;
  TJobSettings settings_;
  std::unique_ptr<TWorkerPool> pool_;
  int poolThreads_ = -1;
  std::string status_;
  std::array<TLevelBar, kLevelBarCount> bars_{};
  TJobOutcome outcome_ = TJobOutcome::NotRun;
  uint64_t tilesCreated_ = 0;
  uint64_t tilesWritten_ = 0;
  // Held from the moment the job knows its output folder to its end steps.
  std::unique_ptr<TOutputLock> lock_;
  std::unique_ptr<TOutputSink> sink_;
  // A zip run's work folder (strips, tiles read back), removed at the job's end.
  std::filesystem::path staging_;
  // Whether the folder held a job record when this job claimed it.
  bool hadRecord_ = false;
  // The colour profile every tile of the job carries (empty: none).
  std::vector<uint8_t> keptProfile_;
};

// "hh:nn:ss" of whole seconds taken as a time of day (whole days dropped).
std::string FormatElapsed(int64_t milliseconds);

}  // namespace ardentile
