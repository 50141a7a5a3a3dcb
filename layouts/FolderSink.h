#pragma once

#include <filesystem>
#include <string>

#include "layouts/OutputSink.h"

namespace ardentile {

// Files under a folder. Each is written under a temporary name beside its place and renamed
// over it once complete, so a reader (or a stopped job) never sees half a file under its
// real name. Folders are created as paths need them.
class TFolderSink final : public TOutputSink {
 public:
  explicit TFolderSink(std::filesystem::path root);
  void Write(const std::string& path, std::span<const uint8_t> bytes) override;
  // A hard link, put in place as a write is; a copy where the file system has none.
  void WriteSame(const std::string& path, const std::string& existing,
                 std::span<const uint8_t> bytes) override;
  void Commit() override {}

 private:
  void MakeFolderOf(const std::filesystem::path& target);

  std::filesystem::path root_;
  std::filesystem::path lastFolder_;
};

}  // namespace ardentile
