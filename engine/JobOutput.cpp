/*
 * Claims the place a job writes to, a folder or a zip file, and tidies it at the end. A claim
 * carries the store, the lock and whether a record was there beforehand; TakeBackUnusedFolder
 * later needs all three, so it must run while the claim still holds its lock. EndMerge closes a
 * merge by replacing the record and dropping the shard marks.
 */
#include "engine/JobOutput.h"

#include <malloc.h>

#include <exception>
#include <stdexcept>

#include "engine/JobClaim.h"
#include "layouts/AtomicFile.h"
#include "layouts/FolderStore.h"
#include "layouts/JobFiles.h"

namespace ardentile {

void KeepLargeBuffersInTheHeap() {
  static const bool once = [] {
    // Requests below 64 MiB come from the heap instead of a fresh mapping each, and the heap's
    // free top is handed back only beyond 128 MiB.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
  }();
  (void)once;
}

void RefuseZipForParts(const TJobSettings& settings, const TJobPart& part) {
  if (settings.Container != TContainer::Folder && (!part.IsWhole() || part.Resume))
    throw std::runtime_error(
        "A job is continued, split into shards or merged in a folder, not in a zip file.");
}

TClaimedFolder ClaimOutputFolder(TOutputStore& store, const TJobRecord& record,
                                 const TJobPart& part, const std::filesystem::path& assetFolder,
                                 const TJobSettings& settings) {
  TClaimedFolder claim;
  claim.Store = &store;
  // Must be asked before the claim, which can write this job's own record and so hide whether one
  // was there.
  claim.HadRecord = store.Stat(kJobRecordName).has_value();
  claim.Lock = ClaimJobFolder(store, record, part, assetFolder, settings.Input.string(),
                              settings.OtherImageAdvice);
  return claim;
}

std::unique_ptr<TOutputLock> ClaimZip(const std::filesystem::path& zip) {
  const std::filesystem::path folder = zip.has_parent_path() ? zip.parent_path() : ".";
  const std::string name = zip.filename().string();
  TFolderStore store(folder);
  std::unique_ptr<TOutputLock> lock;
  try {
    // The lock lies beside the zip, so jobs writing other zips in the same folder are not held up:
    // "out.zip" locks ".out.zip" plus the suffix.
    lock = std::make_unique<TOutputLock>(store, TLockMode::Exclusive,
                                         ("." + name + kZipLockSuffix).c_str());
  } catch (const TFolderBusy&) {
    throw TFolderBusy({.Action = "Another job is writing the zip file",
                       .Path = zip.string(),
                       .Reason = "Wait until it has ended, or choose another output."});
  }
  // No other job of this zip runs: every temporary of its name is a dead one's.
  const std::unique_ptr<TStoreFolder> top = store.OpenFolder("");
  // A few passes, as a folder read while its entries go may skip some.
  for (int pass = 0; top && pass < 3; ++pass) {
    while (const auto entry = top->Next())
      if (AtomicTargetOf(entry->Name) == name)
        RemoveTreeAt(store.Top(), entry->Name, store.Shown(entry->Name));
    top->Rewind();
  }
  return lock;
}

bool TakeBackUnusedFolder(const TClaimedFolder& claim, const TJobSettings& settings,
                          const TJobPart& part, TJobOutcome outcome, uint64_t tiles,
                          const std::filesystem::path& assetFolder, TJobEvents& events) {
  if (!claim.Lock || outcome != TJobOutcome::Failed || tiles > 0 || !settings.TakeBackWhenUnused ||
      !part.IsWhole() || part.Resume)
    return false;
  // A failed removal is only reported; the result is still true.
  try {
    RemoveUnusedJobFiles(*claim.Store, assetFolder, claim.HadRecord);
  } catch (const std::exception& failure) {
    events.ShowMessage(failure.what());
  }
  return true;
}

void EndMerge(TOutputSink& sink, const std::string& prefix, TOutputStore& store,
              const TJobRecord& record) {
  // Record first: if the marks went first and the merge broke off, the sharded record would remain
  // without the marks a repeated merge requires.
  WriteJobRecord(sink, prefix, record);
  RemoveShardMarks(store);
}

}  // namespace ardentile
