#include "engine/Job.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "engine/PixelLevels.h"
#include "engine/TileLevels.h"
#include "layouts/FolderPath.h"
#include "layouts/FolderStore.h"
#include "layouts/Layout.h"
#include "layouts/ViewerAssets.h"
#include "source/VorelUtils.h"

namespace ardentile {

TJob::TJob(TVorel& source, TJobEvents& events, const TJobSettings& settings, const TJobPart& part,
           TOutputOpener opener)
    : source_(source),
      events_(events),
      settings_(settings),
      part_(part),
      assetFolder_(settings.AssetFolder.empty() ? std::filesystem::path(ExecutableFolder())
                                                : settings.AssetFolder),
      opener_(std::move(opener)) {}

bool TJob::InputAccepted() const {
  const std::filesystem::path& input = settings_.Input;
  std::error_code error;
  // With the error code, a path that cannot be examined counts as refused instead of throwing; Run
  // calls this outside its try block.
  return !input.empty() && std::filesystem::is_regular_file(input, error) && source_.Valid;
}

TJobResult TJob::Run() {
  if (!InputAccepted()) {
    reason_ = "File not found or bad file!";
    events_.ShowMessage(reason_);
    outcome_ = TJobOutcome::Refused;
    return Result();
  }
  KeepLargeBuffersInTheHeap();
  StopRequested = false;
  events_.JobStarted();
  std::unique_ptr<TLevelSource> levels;
  try {
    input_ = IdentifyInput(settings_.Input);
    levels = MakeLevelSource(*this);
    levels->Build();
  } catch (const TReadFailed& failure) {
    Fail(levels.get(), failure.what(), true);
  } catch (const std::bad_alloc&) {
    // Unwound to here, the job has given back what it held: enough to say so.
    Fail(levels.get(), kJobOutOfMemory, false);
  } catch (const std::exception& failure) {
    Fail(levels.get(), failure.what(), false);
  }
  // What the source holds goes first: a zip not completed, its work folder.
  levels.reset();
  const bool takenBack =
      TakeBackUnusedFolder(claim_, settings_, part_, outcome_, tiles_, assetFolder_, events_);
  recordKept_ = claim_.Lock != nullptr && !takenBack;
  claim_.Lock.reset();
  zipLock_.reset();
  return Result();
}

void TJob::Fail(const TLevelSource* levels, const std::string& reason, bool readFailure) {
  CloseInFile(source_);
  events_.SetBusyPointer(false);
  reason_ = reason;
  readFailed_ = readFailed_ || readFailure;
  if (readFailure)
    events_.ShowReadFailure(reason_);
  else
    events_.ShowMessage(reason_);
  if (levels != nullptr && !levels->FailedStatus().empty()) SetStatus(levels->FailedStatus());
  outcome_ = TJobOutcome::Failed;
}

TJobResult TJob::Result() const {
  const bool completed = outcome_ == TJobOutcome::Completed;
  // A zip's page is an entry of it, which no program opens from there.
  const bool zip = settings_.Container != TContainer::Folder;
  return {outcome_,
          tiles_,
          output_,
          completed && !zip ? page_ : std::filesystem::path(),
          completed ? std::string() : reason_,
          Resumable()};
}

bool TJob::Resumable() const {
  if (outcome_ != TJobOutcome::Aborted && (outcome_ != TJobOutcome::Failed || readFailed_))
    return false;
  // A merge is run again as it is; a zip is written in one go; a job that leaves blank tiles
  // out keeps no state to go on from, and --resume refuses it.
  if (part_.Merge || settings_.Container != TContainer::Folder || settings_.SkipBlanks >= 0 ||
      !recordKept_ || !input_)
    return false;
  try {
    return IdentifyInput(settings_.Input) == input_;
  } catch (const std::bad_alloc&) {
    return false;  // short of memory to look: no advice is better than a wrong one
  }
}

void TJob::SetStatus(const std::string& text) {
  events_.ShowStatus(text);
}

void TJob::Pump() {
  // Only ever raises the flag: a later false from ShouldStop does not undo a stop.
  if (events_.ShouldStop()) StopRequested = true;
}

void TJob::ReadFailed(const std::string& reason) {
  readFailed_ = true;
  if (reason_.empty()) reason_ = reason;
  events_.ShowReadFailure(reason);
}

TOutputStore& TJob::Store(const std::string& folder) {
  if (!store_) store_ = opener_ ? opener_(folder) : std::make_unique<TFolderStore>(folder);
  return *store_;
}

void TJob::ClaimFolder(TOutputStore& store, const TJobRecord& record) {
  // Nothing of an earlier run can be trusted where its record did not survive whole.
  if (part_.Resume && HoldsUnreadableRecord(store)) {
    events_.ShowMessage("The job's record " + store.Shown(kJobRecordName) +
                        " is empty or cut short, so nothing of the earlier run is used: the "
                        "job starts over.");
    part_.Resume = false;
  }
  claim_ = ClaimOutputFolder(store, record, part_, assetFolder_, settings_);
}

void TJob::ClaimZipFile() {
  zipLock_ = ClaimZip(ZipPath());
}

std::filesystem::path TJob::ZipPath() const {
  std::string folder = settings_.Output.string();
  while (folder.size() > 1 && folder.back() == kSep) folder.pop_back();
  return folder + (settings_.Container == TContainer::Szi ? ".szi" : ".zip");
}

void TJob::RequireSameInput() const {
  if (input_) ardentile::RequireSameInput(settings_.Input, *input_);
}

std::unique_ptr<TLevelSource> MakeLevelSource(TJob& job) {
  const TLayout* layout = FindLayout(job.Settings().Layout);
  if (layout == nullptr) throw std::invalid_argument("Unknown layout " + job.Settings().Layout);
  if (layout->LevelOrigin() == TLevelOrigin::Pixels) return MakePixelLevels(job);
  return std::make_unique<TTileLevels>(job);
}

}  // namespace ardentile
