#include "engine/JobClaim.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/Failure.h"
#include "engine/JobFolder.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

TJobRecord ShardedRecord(const TJobRecord& job, uint32_t shards) {
  TJobRecord sharded = job;
  sharded.Shards = shards;
  return sharded;
}

// Why the folder's record is not the sharded job `sharded`, in words; empty when it is.
std::string NotTheShardedJob(const std::optional<TJobRecord>& recorded, const TJobRecord& sharded) {
  if (!recorded) return "it holds no record of a sharded job";
  const std::string difference = JobDifference(*recorded, sharded);
  if (!difference.empty()) return difference;
  if (recorded->Shards == 0) return "its job is not a sharded one";
  if (recorded->Shards != sharded.Shards)
    return "its job is split into " + std::to_string(recorded->Shards) + " shards, not " +
           std::to_string(sharded.Shards);
  return {};
}

// Whether the record is of the job's own image: one of its name, or of its content under
// another name. Another image's pyramid is not the job's to replace without the user's word.
bool SameImage(const TJobRecord& recorded, const TJobRecord& job) {
  if (recorded.Image == job.Image) return true;
  return recorded.HasInput && job.HasInput && !recorded.InputSample.empty() &&
         recorded.InputSample == job.InputSample && recorded.InputSize == job.InputSize;
}

// Refuses a folder whose record is of another image, with the advice given, unless there is
// none: then the job replaces that image's pyramid.
void RefuseAnotherImage(const TOutputStore& store, const std::optional<TJobRecord>& recorded,
                        const TJobRecord& job, const std::string& advice) {
  if (advice.empty() || !recorded || SameImage(*recorded, job)) return;
  throw TFailure({.Action = "The output folder holds the pyramid of another image",
                  .Path = store.Shown(""),
                  .Note = recorded->Layout + " layout of \"" + recorded->Image + "\", " +
                          std::to_string(recorded->Width) + " x " +
                          std::to_string(recorded->Height) + " pixels",
                  .Reason = advice});
}

// The folder's lock for a shard: held alone by the first shard to come (`first`), shared by
// the others. A shard that is just ending holds the folder alone for an instant, as does the
// first while it lets the others in: only a hold that lasts is another job's.
std::unique_ptr<TOutputLock> LockForShard(const TOutputStore& store, bool& first) {
  for (int attempt = 0;; ++attempt) {
    try {
      auto lock = std::make_unique<TOutputLock>(store, TLockMode::Exclusive);
      first = true;
      return lock;
    } catch (const TFolderBusy&) {
    }
    try {
      return std::make_unique<TOutputLock>(store, TLockMode::Shared);
    } catch (const TFolderBusy&) {
      if (attempt == 20) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// The first shard's work: makes the folder ready for the sharded job, unless it already is.
// The work of a sharded job not yet merged is kept: a shard of another job, or of the same
// job split otherwise, is refused rather than let clear the shards done.
void PrepareForShards(TOutputStore& store, const std::optional<TJobRecord>& recorded,
                      const TJobRecord& sharded, const TJobPart& part,
                      const std::filesystem::path& assetFolder, const std::string& inputPath,
                      const std::string& otherImageAdvice) {
  RefuseAnotherImage(store, recorded, sharded, otherImageAdvice);
  if (recorded && recorded->Shards != 0)
    if (const std::string why = NotTheShardedJob(recorded, sharded); !why.empty())
      throw TFailure({.Action = "Cannot run shard " + std::to_string(part.Shard) + " of " +
                                std::to_string(part.Shards) + " in the output folder",
                      .Path = store.Shown(""),
                      .Reason = "It holds the shards of another job (" + why +
                                "). Run the shard with that job's input and settings, or "
                                "choose another folder."});
  if (!(recorded && *recorded == sharded)) {
    PrepareJobFolder(store, sharded, assetFolder, inputPath,
                     part.Resume ? TFolderStart::Continue : TFolderStart::Fresh);
  } else if (part.Resume) {
    // No shard of the job runs now: whatever an interrupted one left can go.
    const auto files = RecordedJobFiles(sharded, assetFolder);
    if (files) RemoveLeftovers(store, *files);
  }
}

std::unique_ptr<TOutputLock> ClaimForShard(TOutputStore& store, const TJobRecord& job,
                                           const TJobPart& part,
                                           const std::filesystem::path& assetFolder,
                                           const std::string& inputPath,
                                           const std::string& otherImageAdvice) {
  const TJobRecord sharded = ShardedRecord(job, part.Shards);
  // One shard at a time gets past here; the first makes the folder ready meanwhile.
  TOutputLock setup(store, TLockMode::Wait, kShardSetupLockName);
  bool first = false;
  std::unique_ptr<TOutputLock> lock = LockForShard(store, first);
  const std::optional<TJobRecord> recorded = ReadJobRecord(store);
  if (first) {
    PrepareForShards(store, recorded, sharded, part, assetFolder, inputPath, otherImageAdvice);
    lock->Share();
  } else if (const std::string why = NotTheShardedJob(recorded, sharded); !why.empty()) {
    throw TFolderBusy({.Action = "Shards of another job are writing into the output folder",
                       .Path = store.Shown(""),
                       .Note = why,
                       .Reason = "Wait until they have ended, or choose another folder."});
  }
  // Done again from here: its mark comes back only when this run has finished.
  store.Remove(ShardMarkName(part.Shard, part.Shards));
  return lock;
}

std::unique_ptr<TOutputLock> ClaimForMerge(TOutputStore& store, const TJobRecord& job,
                                           const TJobPart& part,
                                           const std::filesystem::path& assetFolder) {
  const TJobRecord sharded = ShardedRecord(job, part.Shards);
  auto lock = std::make_unique<TOutputLock>(store);
  const std::optional<TJobRecord> recorded = ReadJobRecord(store);
  if (const std::string why = NotTheShardedJob(recorded, sharded); !why.empty())
    throw TFailure({.Action = "Cannot merge the shards in the output folder",
                    .Path = store.Shown(""),
                    .Note = why});
  std::vector<uint32_t> missing;
  for (uint32_t k = 1; k <= part.Shards; ++k) {
    const auto marked = ReadJobRecordFile(store, ShardMarkName(k, part.Shards));
    if (!marked || !(*marked == sharded)) missing.push_back(k);
  }
  if (!missing.empty()) {
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) list += i + 1 == missing.size() ? " and " : ", ";
      list += std::to_string(missing[i]);
    }
    throw TFailure({.Action = "Cannot merge the shards in the output folder",
                    .Path = store.Shown(""),
                    .Reason = (missing.size() == 1 ? "Shard " : "Shards ") + list + " of " +
                              std::to_string(part.Shards) +
                              (missing.size() == 1 ? " has" : " have") +
                              " not completed there. Run " + (missing.size() == 1 ? "it" : "them") +
                              " (again), then the merge."});
  }
  // An interrupted merge may have left half-written files.
  const auto files = RecordedJobFiles(sharded, assetFolder);
  if (files) RemoveLeftovers(store, *files);
  return lock;
}

}  // namespace

std::unique_ptr<TOutputLock> ClaimJobFolder(TOutputStore& store, const TJobRecord& job,
                                            const TJobPart& part,
                                            const std::filesystem::path& assetFolder,
                                            const std::string& inputPath,
                                            const std::string& otherImageAdvice) {
  if (part.IsShard())
    return ClaimForShard(store, job, part, assetFolder, inputPath, otherImageAdvice);
  if (part.Merge) return ClaimForMerge(store, job, part, assetFolder);
  auto lock = std::make_unique<TOutputLock>(store);
  // A job continued is refused unless the folder's record is its own.
  if (!part.Resume) RefuseAnotherImage(store, ReadJobRecord(store), job, otherImageAdvice);
  PrepareJobFolder(store, job, assetFolder, inputPath,
                   part.Resume ? TFolderStart::Continue : TFolderStart::Fresh);
  return lock;
}

void MarkShardDone(TOutputSink& sink, const std::string& folder, const TJobRecord& job,
                   const TJobPart& part) {
  const std::string text = FormatJobRecord(ShardedRecord(job, part.Shards));
  sink.WriteDurably(folder + ShardMarkName(part.Shard, part.Shards),
                    {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace ardentile
