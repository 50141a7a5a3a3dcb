#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ardentile {

// What tells the file a job started on from whatever lies under its name at the end: where
// it is (device and inode), its size, its modification time and a sample of its content
// (InputSample), as the job's record keeps them.
struct TInputIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t TimeNs = 0;
  std::string Sample;

  bool operator==(const TInputIdentity&) const = default;
};

// The identity of the file now under the path; none when it cannot be looked at.
std::optional<TInputIdentity> IdentifyInput(const std::filesystem::path& input);

// Raises a failure naming the input, and what differs, when the file under the path is no
// longer the one `started` describes: written over, replaced, cut short or grown while the
// job read it, its tiles may mix two images.
void RequireSameInput(const std::filesystem::path& input, const TInputIdentity& started);

}  // namespace ardentile
