#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "layouts/FolderStore.h"
#include "layouts/OutputSink.h"
#include "layouts/ViewerAssets.h"

namespace ardentile::test {

// Unpacks a viewer archive into a folder made only once its first file is written, so that
// a test sees an archive refused before any file leave nothing behind.
inline void UnpackIntoFolder(const std::filesystem::path& archive, const std::string& folder) {
  class TFolderOnDemand final : public TOutputSink {
   public:
    explicit TFolderOnDemand(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void Write(const std::string& path, std::span<const uint8_t> bytes) override {
      if (!sink_) sink_ = std::make_unique<TFolderStore>(folder_);
      sink_->Write(path, bytes);
    }
    void Commit() override {}

   private:
    std::filesystem::path folder_;
    std::unique_ptr<TFolderStore> sink_;
  };
  TFolderOnDemand sink(folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder));
  ExtractViewerAssets(archive, sink, "");
}

}  // namespace ardentile::test
