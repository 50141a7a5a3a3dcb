#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "layouts/AtomicFile.h"
#include "layouts/FolderSink.h"
#include "layouts/OutputSink.h"
#include "layouts/RootedSink.h"

namespace ardentile::test {

// An output held in memory that fails when told to: after so many writes (a disk that fills),
// on one path (a name the system refuses), or part way into one file (a short write). The
// files outlive the sinks made from it, which a job owns and drops at its end.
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

  // A sink into this output. A job that reads its files back gets them in `mirror` as well.
  std::unique_ptr<TOutputSink> Sink(const std::filesystem::path& mirror = {}) {
    return std::make_unique<TSink>(*this, mirror);
  }
  // The same for a function that names files by full paths under `root` ('/' at its end).
  std::unique_ptr<TOutputSink> RootedSink(const std::string& root) {
    return std::make_unique<TRootedSink>(Sink(), root);
  }

 private:
  class TSink final : public TOutputSink {
   public:
    TSink(TMemoryOutput& output, const std::filesystem::path& mirror) : output_(output) {
      if (!mirror.empty()) mirror_ = std::make_unique<TFolderSink>(mirror);
    }
    void Write(const std::string& path, std::span<const uint8_t> bytes) override {
      output_.Take(path, bytes);
      if (mirror_) mirror_->Write(path, bytes);
    }
    void Commit() override { output_.committed = true; }

   private:
    TMemoryOutput& output_;
    std::unique_ptr<TFolderSink> mirror_;
  };

  void Take(const std::string& path, std::span<const uint8_t> bytes) {
    writes.push_back(path);
    const auto refused = failOn_.find(path);
    if (refused != failOn_.end()) Fail("Cannot create file", path, refused->second);
    if (failAfter_ && writes.size() > failAfter_->first)
      Fail("Cannot write file", path, failAfter_->second);
    // Whatever part went out, a reader never finds it under the file's name.
    if (path == shortOn_) Fail("Cannot write file", path, ENOSPC);
    files[path].assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  [[noreturn]] static void Fail(const char* what, const std::string& path, int error) {
    ThrowFileError(what, path, error);
  }

  std::optional<std::pair<std::size_t, int>> failAfter_;
  std::map<std::string, int> failOn_;
  std::string shortOn_;
};

}  // namespace ardentile::test
