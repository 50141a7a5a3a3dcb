#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/Failure.h"
#include "engine/InputIdentity.h"
#include "engine/JobEvents.h"
#include "engine/JobOutput.h"
#include "engine/JobPart.h"
#include "engine/JobSettings.h"
#include "engine/RunJob.h"
#include "source/VorelManager.h"

namespace ardentile {

class TJob;

// Where a layout's levels come from, and so the body of its job: cut from the image and
// halved from the tile files of the level above (the window's layouts, whose bytes follow
// those files), or built from the pixels of the level above.
class TLevelSource {
 public:
  virtual ~TLevelSource() = default;
  // Plans, claims the output, reads the image and writes every file of the job's part,
  // setting the job's outcome. Throws on failure.
  virtual void Build() = 0;
  // The status a job that failed ends on; empty to leave the last one showing.
  virtual std::string FailedStatus() const { return {}; }
};

// A line of the source could not be read: the reader's reason, which the client shows its
// own way.
class TReadFailed : public TFailure {
 public:
  using TFailure::TFailure;
};

// One job of any layout: the settings and the source in, events out, a result at the end.
// What every job does is here (the refusal of a bad input, the claimed folder given back
// when nothing came of it, one way of reporting a failure); the layout's level source does
// the rest.
class TJob {
 public:
  TJob(TVorel& source, TJobEvents& events, const TJobSettings& settings, const TJobPart& part,
       TOutputOpener opener = {});

  TJobResult Run();

  const TJobSettings& Settings() const { return settings_; }
  const TJobPart& Part() const { return part_; }
  TVorel& Source() { return source_; }
  TJobEvents& Events() { return events_; }
  // The reader's messages go through it, keeping its reason for failing; it is told of the
  // warnings of every line read, so it lives as long as the job.
  TFirstMessage& Reader() { return reader_; }
  // Where the viewer asset archives lie.
  const std::filesystem::path& AssetFolder() const { return assetFolder_; }
  // The store of a folder run's output tree, opened (the folder made) at the first call:
  // the caller's when it gave an opener, else the folder itself.
  TOutputStore& Store(const std::string& folder);

  void SetStatus(const std::string& text);
  // Lets the client's events run; the job stops at its next check once the client asks.
  void Pump();
  // Set once the client asks the job to stop (Stop, Ctrl-C).
  std::atomic<bool> StopRequested{false};

  // A line of the source could not be read: told to the client, and the job's reason to fail.
  void ReadFailed(const std::string& reason);
  void SetReason(const std::string& reason) { reason_ = reason; }
  void SetOutcome(TJobOutcome outcome) { outcome_ = outcome; }
  TJobOutcome Outcome() const { return outcome_; }
  void CountTileWritten() { ++tiles_; }
  uint64_t Tiles() const { return tiles_; }
  // The tiles an interrupted run wrote before the one that goes on from its state.
  void SetTiles(uint64_t tiles) { tiles_ = tiles; }
  // The folder, or the zip file; and the page View opens, once written.
  void SetOutput(const std::filesystem::path& output) { output_ = output; }
  void SetPage(const std::filesystem::path& page) { page_ = page; }
  // Holds the output folder from here to the job's end; what an earlier job left there is
  // cleared away first, and the input is never written over.
  void ClaimFolder(TOutputStore& store, const TJobRecord& record);
  // Holds the zip from here to the job's end, as ClaimZip does.
  void ClaimZipFile();
  // The zip file a job with the zip container makes: the output folder's path plus ".zip".
  std::filesystem::path ZipPath() const;
  // Once the input is read: raises a failure when it is no longer the file the job started on.
  void RequireSameInput() const;

 private:
  // A job given no input, or one that did not pass its header check, does not start.
  bool InputAccepted() const;
  void Fail(const TLevelSource* levels, const std::string& reason, bool readFailure);
  TJobResult Result() const;
  bool Resumable() const;

  TVorel& source_;
  TJobEvents& events_;
  TFirstMessage reader_{events_};
  TJobSettings settings_;
  TJobPart part_;
  std::filesystem::path assetFolder_;
  TOutputOpener opener_;
  std::unique_ptr<TOutputStore> store_;
  TJobOutcome outcome_ = TJobOutcome::NotRun;
  uint64_t tiles_ = 0;
  std::string reason_;
  std::filesystem::path output_;
  std::filesystem::path page_;
  TClaimedFolder claim_;
  std::unique_ptr<TOutputLock> zipLock_;
  std::optional<TInputIdentity> input_;
  bool readFailed_ = false;
  // The folder keeps the record of this job once it has ended.
  bool recordKept_ = false;
};

// The level source of the layout the job's settings name. Throws std::invalid_argument for
// a name no layout has.
std::unique_ptr<TLevelSource> MakeLevelSource(TJob& job);

}  // namespace ardentile
