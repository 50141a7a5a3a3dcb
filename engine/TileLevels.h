#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Job.h"
#include "engine/JobEvents.h"
#include "engine/JobOutput.h"
#include "engine/JobPart.h"
#include "engine/JobSettings.h"
#include "engine/OutputLock.h"
#include "engine/RunJob.h"
#include "engine/WorkerPool.h"
#include "layouts/JobFiles.h"
#include "layouts/LevelCount.h"
#include "layouts/OutputSink.h"
#include "layouts/TileFileLayouts.h"
#include "raster/Resample.h"
#include "raster/TileFormat.h"
#include "source/VorelManager.h"

namespace ardentile {

// The levels of a layout built from tiles: cuts the full resolution into tiles, builds the
// lower levels from them and lets the layout finish. The state below is what the cut and the
// level builder read and update while it runs.
class TTileLevels final : public TLevelSource, public TTileLayoutJob {
 public:
  explicit TTileLevels(TJob& job);
  ~TTileLevels() override;

  void Build() override;

  std::string OutputDir;
  std::string TilePrefix;
  std::string OutputFormat = "JPG";
  uint8_t JpegQuality = 100;
  // How this job writes every JPEG: its quality, its chroma and the profile the input keeps.
  TTileEncoding Jpeg;
  int32_t ResizeFilter = Nearest;
  uint16_t TileWidth = 0;
  uint16_t TileHeight = 0;

  TLevelTable LevelTable{};
  uint16_t LevelCount = 0;

  // The part of the job this run does (the command line's --resume, --shard, --merge); the
  // window always runs the whole job from the start.
  const TJobPart& Part() const;

  // Lets the client's events run; the job stops at its next check once the client asks.
  void Pump();
  // A line of the source could not be read: told to the client, and the job's reason to fail.
  void ReadFailed(const std::string& reason);

  // Progress and status, mirrored to the client.
  void SetStatus(const std::string& text) override;
  void SetBar(int bar, int64_t maximum, int64_t position, bool visible);
  void SetBarMaximum(int bar, int64_t maximum);
  void SetBarPosition(int bar, int64_t position);
  void SetBarVisible(int bar, bool visible);
  const TLevelBar& Bar(int bar) const { return bars_[static_cast<std::size_t>(bar)]; }

  // Called once for each tile file the running job has written.
  void CountTileWritten();

  TVorel& Vorel() const;
  // The workers of the running job.
  TWorkerPool& Pool() { return *pool_; }
  TOutputSink& Sink() override { return *sink_; }
  // The tree the job cuts its strips in and reads its tiles back from: the output folder,
  // or a zip's work folder.
  TOutputStore& Store() { return *store_; }
  // The store a worker may stage the job's tiles in (TStagedTile): the folder the job's sink
  // writes into; null when the sink is no folder store (a zip, a test's output).
  TOutputStore* TileStore() const { return tileStore_; }
  // The path in the store of a full path under OutputDir.
  std::string InStore(const std::string& path) const { return RelativeUnder(OutputDir, path); }
  TJobEvents& Events();
  const std::filesystem::path& AssetFolder() const;

  // What the layout's end step asks of the job.
  bool Stopped() const override;
  bool LevelsOnly() const override;
  void BuildLevels(bool fullResolutionIsZero, const TLevelNamer& name) override;
  void UnpackAssets(const TAssetEdit& edit) override;

 private:
  void Start();
  void RunJobBody(const TTileFileLayout& chosen, uint32_t tileSize, uint32_t cols, uint32_t rows);
  // The levels the layout makes of the image, and the bars that show them.
  TTileJobState PlanLevels(const TTileFileLayout& chosen, uint32_t cols, uint32_t rows);
  // Cuts the full resolution into tiles; false when the job ends there.
  bool CutBase(const TTileFileLayout& chosen, const TTileJobState& state);
  // The levels, the viewer's files and a shard's or a merge's last step.
  void EndAfterCut(const TTileFileLayout& chosen, TTileJobState& state, TJobRecord& record);
  // Gives each bar the numbers its levels have in the layout's files.
  void NumberLevelBars(bool fullResolutionIsZero);
  void CompleteLayout(const TTileFileLayout& layout, TTileJobState& state);
  // Claims the output folder for a folder run, or makes the zip and its work folder.
  void OpenOutput(const TJobRecord& record);
  // Lets go of the output: a zip not committed goes, with its work folder.
  void CloseOutput();
  // The settings that decide the bytes, and the input's size and time.
  void RecordSettingsAndInput(TJobRecord& record) const;

  TJob& job_;
  const TJobSettings& settings_;
  // Tiles of the full resolution.
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  // The layout whose end step runs.
  const TTileFileLayout* finishing_ = nullptr;
  std::unique_ptr<TWorkerPool> pool_;
  std::array<TLevelBar, kLevelBarCount> bars_{};
  std::unique_ptr<TOutputSink> sink_;
  TOutputStore* store_ = nullptr;
  TOutputStore* tileStore_ = nullptr;
  // A zip run's work folder (strips, tiles read back), removed at the job's end.
  std::filesystem::path staging_;
  std::unique_ptr<TOutputStore> stagingStore_;
  // The colour profile every tile of the job carries (empty: none).
  std::vector<uint8_t> keptProfile_;
};

}  // namespace ardentile
