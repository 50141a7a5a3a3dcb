#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/JobHost.h"
#include "engine/JobPart.h"
#include "engine/JobSettings.h"
#include "engine/OutputLock.h"
#include "engine/TilingJob.h"
#include "source/VorelManager.h"

namespace ardentile {

// A pyramid job of the layouts built from pixels (dzi, iiif, xyz): reads the source once,
// line by line, builds every level from the pixels of the one above, encodes the tiles on
// the workers and writes them in order on the job's thread, then the descriptor, the viewer
// data and the page. Status, progress, pump and messages go through the host.
class TPyramidJob {
 public:
  TPyramidJob(TVorel& vorel, TJobHost& host, TJobSettings settings);

  // Where the viewer asset archives lie: the program's own folder unless told otherwise.
  std::filesystem::path AssetFolder;
  // Largest memory the job may plan for its bands and tiles under way.
  uint64_t MemoryBudget = uint64_t{4} << 30;
  // A state to continue from is kept in memory until the tiles cut before it are written,
  // up to this size; a larger one is written at once, once they are.
  uint64_t WaitingStateBytes = uint64_t{64} << 20;
  // Set by Stop or Ctrl-C at any time; the job winds down at its next check.
  std::atomic<bool> StopRequested{false};
  // The part of the job this run does (--resume, --shard, --merge); a folder only.
  TJobPart Part;
  // Set for a whole job into a folder that fails before writing any tile to take back what
  // it made there: its record, when the folder held none, its state, half-written files and
  // the folders of its tree it made.
  bool TakeBackWhenUnused = false;

  // The source must have passed its header check.
  void Run();

  TJobOutcome Outcome() const { return outcome_; }
  uint64_t TilesWritten() const { return tiles_; }
  // The output: the folder, or the zip file.
  std::filesystem::path OutputPath() const;
  // The page to open, empty when none was written.
  std::filesystem::path PagePath() const { return page_; }

 private:
  void Body();
  void SetStatus(const std::string& text);
  void TakeBackUnusedFolder();

  TVorel& vorel_;
  TJobHost& host_;
  TJobSettings settings_;
  TJobOutcome outcome_ = TJobOutcome::NotRun;
  uint64_t tiles_ = 0;
  std::string status_;
  std::filesystem::path page_;
  // Held from the claim of the output folder to the end of the run.
  std::unique_ptr<TOutputLock> lock_;
  std::string folder_;  // the output folder claimed, ending in the separator
  bool hadRecord_ = false;
};

}  // namespace ardentile
