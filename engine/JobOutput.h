#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/JobEvents.h"
#include "engine/JobFolder.h"
#include "engine/JobPart.h"
#include "engine/JobSettings.h"
#include "engine/OutputLock.h"
#include "engine/RunJob.h"
#include "layouts/OutputSink.h"
#include "layouts/OutputStore.h"

namespace ardentile {

// Every tile allocates buffers of a few MiB: kept in the heap rather than mapped and
// unmapped each time, they cost no page faults after the first tiles.
void KeepLargeBuffersInTheHeap();

// A zip is written in one go: a job continued, split into shards or merged needs a folder.
void RefuseZipForParts(const TJobSettings& settings, const TJobPart& part);

// An output folder held by one job from its claim to the end of its run.
struct TClaimedFolder {
  TOutputStore* Store = nullptr;
  std::unique_ptr<TOutputLock> Lock;
  // Whether the folder held a record before the claim: an unused folder keeps it.
  bool HadRecord = false;
};

// The folder is this job's alone from here to its end; what an earlier job left there is
// cleared away before anything is written.
TClaimedFolder ClaimOutputFolder(TOutputStore& store, const TJobRecord& record,
                                 const TJobPart& part, const std::filesystem::path& assetFolder,
                                 const TJobSettings& settings);

// A zip is one job's alone from here to the lock's end, as a folder is: a second job into
// the same zip is refused (TFolderBusy) rather than race the first to the final rename.
// What a killed job left beside it (its hidden temporaries, partial zips and work folders)
// is removed first. Makes the zip's folder when it is missing.
std::unique_ptr<TOutputLock> ClaimZip(const std::filesystem::path& zip);

// A whole job that failed before its first tile leaves the folder as it found it, but for
// the folder itself. Whether it took the folder back.
bool TakeBackUnusedFolder(const TClaimedFolder& claim, const TJobSettings& settings,
                          const TJobPart& part, TJobOutcome outcome, uint64_t tiles,
                          const std::filesystem::path& assetFolder, TJobEvents& events);

// The merge's last step: the folder now holds exactly what one run of the whole job leaves.
// prefix is the folder as the sink names it.
void EndMerge(TOutputSink& sink, const std::string& prefix, TOutputStore& store,
              const TJobRecord& record);

}  // namespace ardentile
