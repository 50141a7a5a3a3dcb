#pragma once

#include <memory>
#include <string>

#include "layouts/OutputSink.h"

namespace ardentile {

// A job asked for its tiles and descriptors alone (--page none) writes through this: the
// data script a layout writes for its page is dropped on its way out, whichever layout
// writes it (IsViewerDataPath), and everything else passes on. The job leaves the viewer
// archive packed.
class TPagelessSink final : public TOutputSink {
 public:
  explicit TPagelessSink(std::unique_ptr<TOutputSink> inner)
      : owned_(std::move(inner)), inner_(*owned_) {}
  explicit TPagelessSink(TOutputSink& inner) : inner_(inner) {}
  void Write(const std::string& path, std::span<const uint8_t> bytes) override;
  void WriteSame(const std::string& path, const std::string& existing,
                 std::span<const uint8_t> bytes) override;
  void WriteDurably(const std::string& path, std::span<const uint8_t> bytes) override;
  void Commit() override { inner_.Commit(); }

 private:
  std::unique_ptr<TOutputSink> owned_;
  TOutputSink& inner_;
};

// Takes every write and keeps none: where a job without a page unpacks its viewer archive
// for the one file a layout fills in.
class TDiscardingSink final : public TOutputSink {
 public:
  void Write(const std::string&, std::span<const uint8_t>) override {}
  void Commit() override {}
};

}  // namespace ardentile
