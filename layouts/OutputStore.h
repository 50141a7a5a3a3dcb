#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Fd.h"
#include "layouts/OutputSink.h"
#include "layouts/StoreWriter.h"

namespace ardentile {

enum class TEntryKind { File, Folder, Link, Other };

struct TStoreEntry {
  std::string Name;
  TEntryKind Kind = TEntryKind::Other;
  ino_t Inode = 0;
};

// One folder of a store, open: its entries, and what is done to them by name in it. A walk
// goes from folder to folder through these, never by a path from the top again.
class TStoreFolder {
 public:
  virtual ~TStoreFolder() = default;
  // The next entry other than "." and "..", or nothing at the end.
  virtual std::optional<TStoreEntry> Next() = 0;
  virtual void Rewind() = 0;
  // The folder of that name in this one; nothing when it is not a folder (a link to one
  // included) or is gone.
  virtual std::unique_ptr<TStoreFolder> Enter(const std::string& name) = 0;
  // Removes the entry, a link as a link; false when it was gone already. Throws on failure.
  virtual bool Remove(const std::string& name) = 0;
  // Removes the folder of that name when it is empty; false when it is not.
  virtual bool RemoveFolder(const std::string& name) = 0;
  // What the entry leads to, a link followed (to tell whether it is a given file).
  virtual std::optional<struct stat> StatThrough(const std::string& name) = 0;
  // When the entry was made, or else last changed; nothing when it is gone.
  virtual std::optional<struct statx_timestamp> BornOrChanged(const std::string& name) = 0;
};

// Every touch of a job's output tree: the files it writes, reads back, appends to, renames
// and removes, its folders, its lock. Paths are relative to the output's top,
// '/'-separated, without "." or ".." parts; nothing is ever reached through a link below
// the top. A folder output, a zip's work folder and the tests' failing store implement it.
class TOutputStore : public TOutputSink {
 public:
  // A file written piece by piece under a temporary name, taking its own at Commit.
  virtual std::unique_ptr<TStoreWriter> Begin(const std::string& path) = 0;
  // The regular file at path, opened with flags (O_RDONLY, O_RDWR, O_WRONLY | O_APPEND,
  // with O_CREAT to make it): never through a link, never a FIFO waited for. Closed (-1)
  // with errno set when there is none, errno 0 when what has the name is not a regular file.
  virtual TFd Open(const std::string& path, int flags) const = 0;
  // A scratch file made new for writing: whatever had its name goes first (a link as a
  // link), folders above are made. Closed with errno set on failure.
  virtual TFd Create(const std::string& path) = 0;
  // Makes the folder and those above it; throws on failure.
  virtual void MakeFolder(const std::string& path) = 0;
  // The entry at path as it is, a link not followed; nothing when there is none.
  virtual std::optional<struct stat> Stat(const std::string& path) const = 0;
  // Removes a file or a link; false when there was none. Throws on failure.
  virtual bool Remove(const std::string& path) = 0;
  // Gives the file `from` the name `to`, replacing what had it; durable: the folder is
  // synced after. Throws on failure.
  virtual void Rename(const std::string& from, const std::string& to, bool durable) = 0;
  // The folder at path, for a walk; nothing when it is not a folder.
  virtual std::unique_ptr<TStoreFolder> OpenFolder(const std::string& path) const = 0;
  // Removes the folder and all it holds (links as links); nothing when it is gone.
  virtual void RemoveTree(const std::string& path) = 0;
  // The descriptor of the top folder, for the lock.
  virtual int Top() const = 0;
  // The path as the user knows it, for messages: the output's own path joined with path.
  virtual std::string Shown(const std::string& path) const = 0;

  bool IsFolder(const std::string& path) const {
    const auto info = Stat(path);
    return info && S_ISDIR(info->st_mode);
  }
};

// The path under root ('/' at its end) relative to it, with "x/../" parts resolved; throws
// std::logic_error for a path outside root.
std::string RelativeUnder(const std::string& root, const std::string& path);

}  // namespace ardentile
