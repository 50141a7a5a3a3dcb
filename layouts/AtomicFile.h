#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/Fd.h"
#include "layouts/StoreWriter.h"

namespace ardentile {

// A file written under a fresh temporary name beside its own and renamed over it once whole.
// The temporary is made new (never opened through a link or over a file already there), and
// the rename replaces whatever the name was, a link included, without writing through it; a
// reader finds the old file or the new one, never a part. Not committed, it is removed.
// Failures throw TFailure naming `path`: "Cannot create file" or "Cannot write file".
class TAtomicFile final : public TStoreWriter {
 public:
  // Unnamed: the file is made without a name where the file system can (O_TMPFILE) and
  // given its own with one link, so a folder sees one change per file rather than two and
  // a crash leaves nothing behind; a name taken already is still replaced by a rename.
  enum class TBirth { Temporary, Unnamed };

  explicit TAtomicFile(std::string path);
  // The file `name` in the open folder `folder` (a descriptor kept open by the caller while
  // this lives); `shown` is its path in messages.
  TAtomicFile(int folder, std::string name, std::string shown, TBirth birth = TBirth::Temporary);
  ~TAtomicFile() override;
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  void Write(const void* data, std::size_t size) override;
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  void Flush() override;
  // Writes what is held back, closes and renames the file into place, synced as asked.
  void Commit(TSync sync = TSync::None) override;
  // Holds the descriptor of the folder given at construction for as long as the file lives.
  void KeepFolder(TFd folder) { ownFolder_ = std::move(folder); }
  // The descriptor of the temporary, for a library that writes itself; Write's pieces held
  // back go out first.
  int Fd();

 private:
  void Start();
  bool StartUnnamed();
  void NameUnnamed();
  void CloseUnnamed();
  void CommitTemporary();
  [[noreturn]] void Fail(const char* what, int error);

  std::string path_;  // as shown
  TFd ownFolder_;
  int folder_ = -1;
  std::string name_;
  std::string temporary_;
  int fd_ = -1;
  bool unnamed_ = false;
  std::string held_;
};

// A fresh temporary name beside the file `name` ("." + name + ".1a2b3c4d.part").
std::string TemporaryNameOf(const std::string& name);

// The whole file at once, as TAtomicFile writes it.
void WriteFileAtomically(const std::string& path, std::initializer_list<std::string_view> pieces);

// A fresh temporary name beside `path`, by the rule every temporary of TAtomicFile follows
// ("folder/.NAME.1a2b3c4d.part"), for a scratch folder that goes with its job.
std::string TemporaryNameFor(const std::string& path);

// Gives `path` as a second name of the file `existing` (a hard link made under a fresh temporary
// name and renamed into place, so a link planted at `path` is replaced, not followed). False,
// with nothing left behind, where the file system cannot link; the caller then writes a copy.
bool LinkAtomically(const std::string& existing, const std::string& path);

// Makes the file new for writing: whatever has the name goes first (a link as a link), and
// the file is then created exclusively, never through a link. A descriptor, or -1 with errno
// set. For the scratch files a job appends to under their own name.
int CreateFreshFile(const std::string& path);

// The path a temporary name of TAtomicFile's is written for ("folder/.NAME.1a2b3c4d.part"
// gives "folder/NAME"), or nothing when the path is not such a name.
std::optional<std::string> AtomicTargetOf(std::string_view path);

}  // namespace ardentile
