/*
 * Takes a snapshot of a file's stat fields and a sample of its content, and later checks a fresh
 * snapshot against it. RequireSameInput gets the fresh one from IdentifyInput, passes both to
 * Difference and throws when words come back. The caller holds the first snapshot; nothing is kept
 * here.
 */
#include "engine/InputIdentity.h"

#include <sys/stat.h>

#include "base/Failure.h"
#include "layouts/InputSample.h"

namespace ardentile {

std::optional<TInputIdentity> IdentifyInput(const std::filesystem::path& input) {
  struct stat info {};
  // stat follows symbolic links, so the identity is the target's. Any failure gives none, not only
  // a missing file.
  if (::stat(input.c_str(), &info) != 0) return std::nullopt;
  TInputIdentity identity;
  identity.Device = static_cast<uint64_t>(info.st_dev);
  identity.Inode = static_cast<uint64_t>(info.st_ino);
  identity.Size = static_cast<uint64_t>(info.st_size);
  // Widened before multiplying: 5 s and 20 ns give 5000000020.
  identity.TimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                    static_cast<int64_t>(info.st_mtim.tv_nsec);
  identity.Sample = InputSample(input);
  return identity;
}

namespace {

// What differs first, in the order a change is most plainly seen; empty when nothing does.
std::string Difference(const std::optional<TInputIdentity>& now, const TInputIdentity& started) {
  if (!now) return "it is gone";
  if (now->Device != started.Device || now->Inode != started.Inode)
    return "another file has taken its name";
  if (now->Size != started.Size)
    return "its size went from " + std::to_string(started.Size) + " to " +
           std::to_string(now->Size) + " bytes";
  if (now->TimeNs != started.TimeNs) return "it was modified";
  if (now->Sample != started.Sample) return "its content differs";
  return {};
}

}  // namespace

void RequireSameInput(const std::filesystem::path& input, const TInputIdentity& started) {
  // Empty means unchanged, so each difference needs words of its own.
  const std::string difference = Difference(IdentifyInput(input), started);
  if (difference.empty()) return;
  throw TFailure({.Action = "The input changed while the job read it",
                  .Path = input.string(),
                  .Note = difference,
                  .Reason = "Its tiles may mix two images: run the job again once the file "
                            "stays as it is"});
}

}  // namespace ardentile
