#pragma once

#include <memory>
#include <string>

#include "layouts/OutputSink.h"

namespace ardentile {

// The tile-built layouts name every file by its full path under the job's work folder (where
// their strips are made and their tiles read back); the output knows paths relative to its
// own top. This passes writes on under those relative paths, folder parts such as ".." of
// the descriptors resolved, and refuses any path outside the work folder.
class TRootedSink final : public TOutputSink {
 public:
  // root: the work folder, ending in '/'.
  TRootedSink(std::unique_ptr<TOutputSink> inner, std::string root);
  // The same over a sink the caller keeps.
  TRootedSink(TOutputSink& inner, std::string root);
  void Write(const std::string& path, std::span<const uint8_t> bytes) override;
  void WriteSame(const std::string& path, const std::string& existing,
                 std::span<const uint8_t> bytes) override;
  void WriteDurably(const std::string& path, std::span<const uint8_t> bytes) override {
    inner_->WriteDurably(Relative(path), bytes);
  }
  void Commit() override { inner_->Commit(); }

  // The path the output knows for a full path under the root.
  std::string Relative(const std::string& path) const;

 private:
  std::unique_ptr<TOutputSink> owned_;
  TOutputSink* inner_;
  std::string root_;
};

}  // namespace ardentile
