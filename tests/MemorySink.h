#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "layouts/AtomicFile.h"
#include "layouts/OutputSink.h"
#include "layouts/OutputStore.h"
#include "layouts/RootedSink.h"
#include "tests/MemoryStore.h"

namespace ardentile::test {

// An output held in memory that fails when told to: after so many writes (a disk that fills),
// on one path (a name the system refuses), or part way into one file (a short write). A job
// of any layout runs whole on one of its stores. The files outlive the sinks and stores made
// from it, which a job owns and drops at its end.
class TMemoryOutput {
 public:
  std::map<std::string, std::string> files;
  // Every path written, in order, failed writes included.
  std::vector<std::string> writes;
  bool committed = false;

  // Writes after the first `count` fail with the error.
  void FailAfter(std::size_t count, int error = ENOSPC) { failAfter_ = {count, error}; }
  // Writes of this path fail with the error.
  void FailOn(const std::string& path, int error = EACCES) { failOn_[path] = error; }
  // The write of this path stops part way, as a full disk stops it.
  void ShortWriteOn(const std::string& path) { shortOn_ = path; }

  // A sink into this output, in memory alone.
  std::unique_ptr<TOutputSink> Sink() { return std::make_unique<TSink>(*this); }
  // A store in memory of a job's whole tree (the job reads back, appends, renames and
  // removes there) whose whole-file writes are this output's, failing as it is told to;
  // shown: what its paths are shown under, ending in '/'.
  std::unique_ptr<TOutputStore> Store(const std::string& shown) {
    return std::make_unique<TMemoryStore>(
        shown,
        [this](const std::string& path, std::span<const uint8_t> bytes) { Take(path, bytes); },
        [this] { committed = true; });
  }
  // The same for a function that names files by full paths under `root` ('/' at its end).
  std::unique_ptr<TOutputSink> RootedSink(const std::string& root) {
    return std::make_unique<TRootedSink>(Sink(), root);
  }

 private:
  class TSink final : public TOutputSink {
   public:
    explicit TSink(TMemoryOutput& output) : output_(output) {}
    void Write(const std::string& path, std::span<const uint8_t> bytes) override {
      output_.Take(path, bytes);
    }
    void Commit() override { output_.committed = true; }

   private:
    TMemoryOutput& output_;
  };

  // A job's workers write their tiles side by side.
  void Take(const std::string& path, std::span<const uint8_t> bytes) {
    std::lock_guard hold(mutex_);
    const std::string& shown = path;
    writes.push_back(path);
    const auto refused = failOn_.find(path);
    if (refused != failOn_.end()) Fail("Cannot create file", shown, refused->second);
    if (failAfter_ && writes.size() > failAfter_->first)
      Fail("Cannot write file", shown, failAfter_->second);
    // Whatever part went out, a reader never finds it under the file's name.
    if (path == shortOn_) Fail("Cannot write file", shown, ENOSPC);
    files[path].assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  [[noreturn]] static void Fail(const char* what, const std::string& path, int error) {
    ThrowFileError(what, path, error);
  }

  std::mutex mutex_;
  std::optional<std::pair<std::size_t, int>> failAfter_;
  std::map<std::string, int> failOn_;
  std::string shortOn_;
};

}  // namespace ardentile::test
