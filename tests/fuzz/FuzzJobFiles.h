#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/JobState.h"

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

}  // namespace ardentile::fuzz
