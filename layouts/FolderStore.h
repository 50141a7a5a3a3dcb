#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "layouts/OutputStore.h"

namespace ardentile {

// The output tree of a folder, reached from one descriptor of its top. The top is the folder
// the caller names, opened once (it may be, or lie under, a link); everything below is
// reached from there one folder at a time, never through a link, whether it was one from
// the start or became one a moment ago: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
// where the kernel has it, else a walk of openat with O_NOFOLLOW. Files are written without
// a name (or, where the file system has no such files, under a temporary name beside their
// place) and linked or renamed into place once whole, so a reader (or a stopped job) never
// sees half a file under its real name; durable writes keep the temporary and its rename. Folders
// are made as paths need them. Safe to call from several threads, whose writes go on side by side.
class TFolderStore final : public TOutputStore {
 public:
  // Makes the folder (and those above it) when missing. Throws TFailure when it cannot be
  // made or opened.
  explicit TFolderStore(const std::filesystem::path& root);

  void Write(const std::string& path, std::span<const uint8_t> bytes) override;
  // A hard link, put in place as a write is; a copy where the file system has none.
  void WriteSame(const std::string& path, const std::string& existing,
                 std::span<const uint8_t> bytes) override;
  void Commit() override {}
  void WriteDurably(const std::string& path, std::span<const uint8_t> bytes) override;
  std::unique_ptr<TStoreWriter> Begin(const std::string& path) override;
  TFd Open(const std::string& path, int flags) const override;
  TFd Create(const std::string& path) override;
  void MakeFolder(const std::string& path) override;
  std::optional<struct stat> Stat(const std::string& path) const override;
  bool Remove(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to, bool durable) override;
  std::unique_ptr<TStoreFolder> OpenFolder(const std::string& path) const override;
  void RemoveTree(const std::string& path) override;
  std::string Shown(const std::string& path) const override;

  int Top() const override { return top_.Get(); }

 private:
  // The folder that holds path, and path's last part; the folder made first when `make`.
  // A closed descriptor with errno set when it cannot be reached.
  std::pair<TFd, std::string> Parent(const std::string& path, bool make) const;
  // The folder that holds path for a write, kept open for the next write into it.
  std::shared_ptr<const TFd> WriteFolder(const std::string& path, std::string& name);
  void WriteWhole(const std::string& path, std::span<const uint8_t> bytes, bool durable);

  std::string root_;  // as shown, ending in '/'
  TFd top_;
  // Held only to look the last folder up or replace it, never through a write.
  std::mutex lastMutex_;
  std::string lastFolder_;
  std::shared_ptr<const TFd> last_;
};

// Opens the folder `path` under the open folder `top`, never through a link; with `make`,
// makes the missing ones on the way. A closed descriptor with errno set on failure.
TFd OpenFolderBeneath(int top, const std::string& path, bool make);

// Removes the entry `name` of the open folder and, when it is a folder, all it holds, through
// descriptors opened on the way down (links go as links). Throws on failure, naming `shown`.
void RemoveTreeAt(int folder, const std::string& name, const std::string& shown);

// Removes the folder at path (taken as named, links above it and all) with all it holds, as
// RemoveTreeAt does; nothing when it is gone.
void RemoveFolderTree(const std::filesystem::path& folder);

}  // namespace ardentile
