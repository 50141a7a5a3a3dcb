#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/JobEvents.h"
#include "engine/JobOutput.h"
#include "engine/JobPart.h"
#include "engine/JobSettings.h"
#include "engine/OutputLock.h"
#include "engine/RunJob.h"
#include "source/VorelManager.h"

namespace ardentile {

// A pyramid job of the layouts built from pixels (dzi, iiif, xyz): reads the source once,
// line by line, builds every level from the pixels of the one above, encodes the tiles on
// the workers and writes them in order on the job's thread, then the descriptor, the viewer
// data and the page. Status, progress, pump and messages go through the events.
class TPyramidJob {
 public:
  TPyramidJob(TVorel& vorel, TJobEvents& events, TJobSettings settings, const TJobPart& part);

  // The source must have passed its header check.
  TJobResult Run();

 private:
  friend class TPyramidRun;
  void Body();
  void SetStatus(const std::string& text);
  // Lets the client's events run; sets StopRequested when it asks the job to stop.
  void Pump();
  // The output: the folder, or the zip file.
  std::filesystem::path OutputPath() const;

  TVorel& vorel_;
  TJobEvents& events_;
  // The reader's messages go through it, keeping its reason for failing; it is told of the
  // warnings of every line read, so it lives as long as the job.
  TFirstMessage reader_{events_};
  TJobSettings settings_;
  TJobPart Part;
  std::filesystem::path AssetFolder;
  // Set once the client asks the job to stop; the job winds down at its next check.
  std::atomic<bool> StopRequested{false};
  TJobOutcome outcome_ = TJobOutcome::NotRun;
  uint64_t tiles_ = 0;
  std::string status_;
  std::string reason_;
  std::filesystem::path page_;
  // Held from the claim of the output folder to the end of the run.
  TClaimedFolder claim_;
};

}  // namespace ardentile
