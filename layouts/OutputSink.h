#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ardentile {

// Where a job's files go: a folder, a zip archive, memory in tests. Paths are relative to
// the output and '/'-separated. Writes come from one thread, in the job's order.
class TOutputSink {
 public:
  virtual ~TOutputSink() = default;
  // One whole file, replacing one of the same path. Throws std::runtime_error on failure.
  virtual void Write(const std::string& path, std::span<const uint8_t> bytes) = 0;
  // A second name for the file just written at `existing` with `bytes`: the same file where
  // the output can give one file two names, else a copy. Throws as Write does.
  virtual void WriteSame(const std::string& path, const std::string& existing,
                         std::span<const uint8_t> bytes) {
    (void)existing;
    Write(path, bytes);
  }
  // The same for a file a later run relies on (the record, a mark): where the output can,
  // it is synced with its folder before it takes its name, so that a power cut leaves the
  // old file or the new one, never an empty one.
  virtual void WriteDurably(const std::string& path, std::span<const uint8_t> bytes) {
    Write(path, bytes);
  }
  // Every file is written: the output becomes complete (a zip gets its final name).
  virtual void Commit() = 0;

  void WriteText(const std::string& path, std::string_view text) {
    Write(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
};

}  // namespace ardentile
