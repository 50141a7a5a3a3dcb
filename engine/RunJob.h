#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/JobEvents.h"
#include "engine/JobPart.h"
#include "engine/JobSettings.h"
#include "layouts/OutputSink.h"
#include "layouts/OutputStore.h"
#include "source/VorelManager.h"

namespace ardentile {

enum class TJobOutcome {
  NotRun,      // no job yet
  Refused,     // input missing or not valid: nothing started
  OpenFailed,  // the source could not be opened
  Completed,
  Aborted,  // Stop
  Failed,   // an error ended the job, or a line of the source could not be read
};

// What a job did, for its client to show or map to an exit status.
struct TJobResult {
  TJobOutcome Outcome = TJobOutcome::NotRun;
  // Tile files the job wrote, whatever its outcome.
  uint64_t Tiles = 0;
  // The output: the folder, or the zip file; empty when the job never got that far.
  std::filesystem::path Output;
  // The page to open, empty when none was written.
  std::filesystem::path Page;
  // Why the job did not complete, in the words it showed (the error, the reader's reason for
  // a line it could not read); empty when it gave none.
  std::string Reason;
  // Whether a run of the same job told to resume could go on from what this one left: it
  // stopped or failed in a folder that keeps its record, with its input as it found it, and
  // not for a line of the input that could not be read (it would fail there again).
  bool Resumable = false;
};

// The reason of a job the system refused memory, wherever it ran short.
inline constexpr const char* kJobOutOfMemory = "Not enough memory for this job";

// The store a folder run's output tree goes through, given the output folder (ending in the
// separator): the folder itself unless a caller (a test of full disks, say) gives another.
using TOutputOpener = std::function<std::unique_ptr<TOutputStore>(const std::string& folder)>;

// Runs one job of any layout from start to end on the caller's thread: the part of it the
// part names, of the source the settings name, which must have passed its header check.
TJobResult RunJob(const TJobSettings& settings, TVorel& source, TJobEvents& events,
                  const TJobPart& part, const TOutputOpener& opener = {});

// "hh:nn:ss" of whole seconds taken as a time of day (whole days dropped).
std::string FormatElapsed(int64_t milliseconds);

}  // namespace ardentile
