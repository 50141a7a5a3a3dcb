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
  // Every file is written: the output becomes complete (a zip gets its final name).
  virtual void Commit() = 0;

  void WriteText(const std::string& path, std::string_view text) {
    Write(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
};

}  // namespace ardentile
