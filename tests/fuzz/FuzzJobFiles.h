#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "engine/JobState.h"
#include "engine/PixelPyramid.h"

namespace ardentile::fuzz {

// The record the saved states and lines files of the seeds belong to, and the one the fuzz
// targets read them for: a file of another job is refused before anything else is read.
inline const std::string kJobRecordText =
    "ardentile-job=1\nlayout=dzi\nimage=photo\nwidth=300\nheight=200\ntile=254\n";

// The bytes with their last four replaced by the checksum of those before, as the job
// seals its files: a hostile folder can do the same, so the readers must hold past it.
inline std::string Resealed(std::string bytes) {
  if (bytes.size() < sizeof(uint32_t)) return bytes;
  const std::size_t body = bytes.size() - sizeof(uint32_t);
  TChecksum checksum;
  checksum.Add(bytes.data(), body);
  const uint32_t sum = checksum.Value();
  std::memcpy(bytes.data() + body, &sum, sizeof sum);
  return bytes;
}

// The builder whose saved states the restore target reads: a small plan of a few levels and
// tile rows, with overlap, so that every kind of band a state holds is there.
inline constexpr int kStateChannels = 3;
inline constexpr int kStateFilter = 3;
inline TPyramidPlan StatePlan() {
  TJobSettings settings;
  settings.TileSize = 32;
  return FindPixelLayout("dzi")->Plan(90, 70, settings);
}
inline TPixelPyramid StateBuilder(const TPyramidPlan& plan, TPixelPyramid::TTileOut out) {
  return TPixelPyramid(plan, kStateChannels, kStateFilter, {255, 255, 255}, std::move(out));
}

}  // namespace ardentile::fuzz
