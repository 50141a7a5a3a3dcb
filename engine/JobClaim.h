#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/JobPart.h"
#include "engine/OutputLock.h"
#include "layouts/JobFiles.h"
#include "layouts/OutputSink.h"
#include "layouts/OutputStore.h"

namespace ardentile {

// Takes the output folder for one run of a job and makes it ready, or refuses it with the
// reason (std::runtime_error; TFolderBusy when another job holds it):
// - a whole job locks the folder alone and starts over (PrepareJobFolder), or continues the
//   job its record names when resuming;
// - the shards of a sharded job share the lock. The first to come (holding the folder alone
//   for a moment, while the others wait) makes the folder ready and records the sharded
//   job; the others join only a folder whose record is that same sharded job. Nothing but
//   the shards of that job gets in while one of them runs, and none of them gets in while
//   another job runs;
// - the merge locks the folder alone and requires the record of that sharded job and the
//   marks of all its shards, and clears what an interrupted merge left.
// job is the record of the job run whole (its Shards 0). The lock is held until the result
// is dropped.
// A folder whose record is of another image (another name, and other content) is refused
// with otherImageAdvice as the reason, before anything changed; without advice, the job
// replaces that pyramid.
std::unique_ptr<TOutputLock> ClaimJobFolder(TOutputStore& store, const TJobRecord& job,
                                            const TJobPart& part,
                                            const std::filesystem::path& assetFolder,
                                            const std::string& inputPath,
                                            const std::string& otherImageAdvice = {});

// A shard's last step, once all its tiles are in place: its mark, holding the sharded record.
// Written through the sink as WriteJobRecord writes the record.
void MarkShardDone(TOutputSink& sink, const std::string& folder, const TJobRecord& job,
                   const TJobPart& part);

}  // namespace ardentile
