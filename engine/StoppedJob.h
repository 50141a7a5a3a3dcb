#pragma once

#include <cstdint>
#include <optional>

#include "engine/JobSettings.h"
#include "source/VorelManager.h"

namespace ardentile {

// How far a job that was stopped before its end had come, for a client that offers to
// continue it.
struct TStoppedJob {
  uint64_t TilesWritten = 0;
  // Every tile file the whole job writes.
  uint64_t Tiles = 0;
};

// The stopped job the output folder of these settings holds, when a run of them with Resume
// goes on from it: the folder's record is of the same job (same input, same settings) and
// its saved state is whole. Nothing for a folder without one, for a zip, for a job that skips
// blank tiles (it runs whole), and for a layout built from tile files, which keeps no state to
// tell how far it came.
std::optional<TStoppedJob> FindStoppedJob(const TJobSettings& settings, const TVorel& source);

}  // namespace ardentile
