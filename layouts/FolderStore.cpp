/*
 * Opens, writes, links, lists, renames and removes entries below one top folder, held open as a
 * descriptor. Most operations split a path at its last slash, have OpenFolderBeneath open the
 * folder part, and hand the last name to an *at call on that descriptor, so a folder swapped for a
 * link meanwhile cannot redirect them. Whole-file writes share the last folder they opened,
 * guarded by a mutex. Tree removal works through TOpenFolder, which lists a folder from its own
 * descriptor. Failures come back as a closed descriptor with errno, as an empty result, or through
 * ThrowFileError, depending on the method.
 */
#include "layouts/FolderStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "base/Failure.h"
#include "layouts/AtomicFile.h"

namespace ardentile {
namespace {

// O_NOFOLLOW guards only the last part of a path, which is why the walk passes openat a single
// part per call.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The kernel's one-call resolution below a folder, or ENOSYS where it has none.
int OpenAt2(int top, const std::string& path, int flags) {
#ifdef SYS_openat2
  // Zeroed because the kernel refuses a mode without a creating flag. Callers must therefore not
  // pass O_CREAT here: the file would be made with mode 0.
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  // A path that climbs out or starts at the root fails with EXDEV, a link anywhere on it with
  // ELOOP; OpenFolderBeneath relies on these two.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, top, path.c_str(), &how, sizeof how));
#else
  (void)top, (void)path, (void)flags;
  // The same errno an old kernel gives, so callers need one test for both cases.
  errno = ENOSYS;
  return -1;
#endif
}

// Also used on the last part of a path, where "a/" leaves an empty name and "a/.." one that
// climbs.
bool IsPlainPart(const std::string& part) {
  return !part.empty() && part != "." && part != "..";
}

// One folder at a time, each opened without following a link.
TFd WalkBeneath(int top, const std::string& path, bool make) {
  // A duplicate, so that the result can be closed without closing the caller's top, even when the
  // path has no parts.
  TFd at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
  for (std::size_t start = 0; start < path.size() && at.IsOpen();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    // Doubled and trailing slashes count for nothing: "a//b/" walks a, then b.
    if (part.empty()) continue;
    if (!IsPlainPart(part)) {
      errno = EINVAL;
      return TFd();
    }
    TFd next(::openat(at.Get(), part.c_str(), kFolderFlags));
    if (!next.IsOpen() && errno == ENOENT && make) {
      // A folder made in between by another writer (a shard) serves as well.
      if (::mkdirat(at.Get(), part.c_str(), 0755) != 0 && errno != EEXIST) return TFd();
      // The same flags again: if what appeared in between is a link or a file, this open fails
      // instead of using it.
      next = TFd(::openat(at.Get(), part.c_str(), kFolderFlags));
    }
    // A failed open is moved in as well; it ends the loop and becomes the closed result.
    at = std::move(next);
  }
  return at;
}

// "a/b/c.png" gives "a/b" and "c.png"; "c.png" gives an empty folder, meaning the top; "a/" gives
// an empty name, which the callers refuse.
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

TEntryKind KindOf(int folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  // Some file systems leave the type out of the listing, so the entry itself is asked, without
  // following a link. One that vanished meanwhile counts as Other.
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return TEntryKind::Other;
    if (S_ISDIR(info.st_mode)) return TEntryKind::Folder;
    if (S_ISLNK(info.st_mode)) return TEntryKind::Link;
    return S_ISREG(info.st_mode) ? TEntryKind::File : TEntryKind::Other;
  }
  if (type == DT_DIR) return TEntryKind::Folder;
  if (type == DT_LNK) return TEntryKind::Link;
  return type == DT_REG ? TEntryKind::File : TEntryKind::Other;
}

// A folder of the tree, open by a descriptor of its own.
class TOpenFolder final : public TStoreFolder {
 public:
  // fdopendir owns the descriptor only when it succeeds, so it is released first and closed by
  // hand on failure. Check IsOpen before calling anything else, since the other methods use dir_
  // unchecked.
  TOpenFolder(TFd fd, std::string shown) : shown_(std::move(shown)) {
    const int own = fd.Release();
    dir_ = ::fdopendir(own);
    if (dir_ == nullptr) ::close(own);
  }
  ~TOpenFolder() override {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  bool IsOpen() const { return dir_ != nullptr; }

  std::optional<TStoreEntry> Next() override {
    for (;;) {
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) return std::nullopt;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Copied out here because the next readdir may overwrite the entry.
      return TStoreEntry{std::string(name), KindOf(Fd(), *entry), entry->d_ino};
    }
  }
  void Rewind() override { ::rewinddir(dir_); }
  // Null for a link, a file or a missing name, as the flags let only a real folder open.
  std::unique_ptr<TStoreFolder> Enter(const std::string& name) override {
    TFd fd(::openat(Fd(), name.c_str(), kFolderFlags));
    if (!fd.IsOpen()) return nullptr;
    auto folder = std::make_unique<TOpenFolder>(std::move(fd), shown_ + name + "/");
    if (!folder->IsOpen()) return nullptr;
    return folder;
  }
  // False means the entry was already gone, so RemoveTreeBelow counts only what it really removed.
  // A folder is not removed this way: it throws.
  bool Remove(const std::string& name) override {
    if (::unlinkat(Fd(), name.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    ThrowFileError("Cannot remove file", shown_ + name, errno);
  }
  bool RemoveFolder(const std::string& name) override {
    return ::unlinkat(Fd(), name.c_str(), AT_REMOVEDIR) == 0;
  }
  // Follows a link to its target, unlike TFolderStore::Stat, which describes the link.
  std::optional<struct stat> StatThrough(const std::string& name) override {
    struct stat info {};
    if (::fstatat(Fd(), name.c_str(), &info, 0) != 0) return std::nullopt;
    return info;
  }
  std::optional<struct statx_timestamp> BornOrChanged(const std::string& name) override {
    struct statx info {};
    if (::statx(Fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &info) != 0)
      return std::nullopt;
    // The call can succeed without a birth time; the mask tells whether the file system supplied
    // one, and the time of last change stands in otherwise.
    return (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
  }

 private:
  // Borrowed from the stream, which closes it; callers must not.
  int Fd() const { return ::dirfd(dir_); }

  std::string shown_;
  DIR* dir_ = nullptr;
};

void RemoveTreeBelow(TStoreFolder& folder) {
  // A folder read while its entries go may skip some: read again until nothing is left.
  for (bool removed = true; removed;) {
    // Ends after a pass that removes nothing, so a folder that refuses to go cannot keep the loop
    // running. With two files, the first pass removes both and the second finds none.
    removed = false;
    folder.Rewind();
    while (const auto entry = folder.Next()) {
      if (entry->Kind == TEntryKind::Folder) {
        if (auto inner = folder.Enter(entry->Name)) RemoveTreeBelow(*inner);
        // The call stands left of || so that it runs for every entry; the other way round, the
        // first success would skip the rest of the pass. It is tried even when Enter failed, as an
        // empty folder need not be readable to be removed.
        removed = folder.RemoveFolder(entry->Name) || removed;
      } else {
        removed = folder.Remove(entry->Name) || removed;
      }
    }
  }
}

}  // namespace

TFd OpenFolderBeneath(int top, const std::string& path, bool make) {
  // The top itself, duplicated so that the caller owns what it gets.
  if (path.empty()) return TFd(::fcntl(top, F_DUPFD_CLOEXEC, 0));
  TFd fd(OpenAt2(top, path, kFolderFlags));
  if (fd.IsOpen()) return fd;
  // A link on the way, or a part that climbs, is refused as the walk refuses it.
  if (errno == ELOOP || errno == EXDEV) {
    // Both refusals are reported under one errno.
    errno = ELOOP;
    return fd;
  }
  if (errno == ENOENT && !make) return fd;
  // The walk takes over where openat2 is absent, blocked (a system call filter may answer EPERM)
  // or rejects its arguments, and where folders must be made, which openat2 cannot do. Other
  // errors are final.
  if (errno != ENOSYS && errno != ENOENT && errno != EPERM && errno != EINVAL) return fd;
  return WalkBeneath(top, path, make);
}

void RemoveTreeAt(int folder, const std::string& name, const std::string& shown) {
  TFd fd(::openat(folder, name.c_str(), kFolderFlags));
  if (fd.IsOpen()) {
    TOpenFolder inner(std::move(fd), shown + "/");
    if (inner.IsOpen()) RemoveTreeBelow(inner);
    // Anything RemoveTreeBelow could not clear shows up here, as the folder is then not empty. One
    // that somebody else removed first is no error.
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      ThrowFileError("Cannot remove folder", shown, errno);
    return;
  }
  // Files and links come here because the folder open refuses them; a link is removed and its
  // target left alone.
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR)
    ThrowFileError("Cannot remove file", shown, errno);
}

void RemoveFolderTree(const std::filesystem::path& folder) {
  std::filesystem::path path = folder;
  // "out/" has an empty last part, so its parent path, "out", is the name to remove.
  if (!path.has_filename()) path = path.parent_path();
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  // Links above the folder are followed here; only the last name, handled by RemoveTreeAt, is not.
  const TFd top(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top.IsOpen()) RemoveTreeAt(top.Get(), path.filename().string(), path.string());
}

TFolderStore::TFolderStore(const std::filesystem::path& root) : root_(root.string()) {
  if (root_.empty()) root_ = "./";
  // Shown simply appends to this: "out" becomes "out/", and "a/b" is then shown as "out/a/b".
  if (root_.back() != '/') root_ += '/';
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) ThrowFileError("Cannot create folder", root.string(), error.value());
  top_ = TFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top_.IsOpen()) ThrowFileError("Cannot create folder", root.string(), errno);
}

std::string TFolderStore::Shown(const std::string& path) const {
  return root_ + path;
}

std::pair<TFd, std::string> TFolderStore::Parent(const std::string& path, bool make) const {
  auto [folder, name] = SplitLast(path);
  // Applies to reading and removing callers too: an empty last name, "." or ".." throws before any
  // folder is opened or made.
  if (!IsPlainPart(name)) ThrowFileError("Cannot create file", Shown(path), EINVAL);
  return {OpenFolderBeneath(top_.Get(), folder, make), name};
}

std::shared_ptr<const TFd> TFolderStore::WriteFolder(const std::string& path, std::string& name) {
  auto [folder, last] = SplitLast(path);
  name = last;
  if (!IsPlainPart(name)) ThrowFileError("Cannot create file", Shown(path), EINVAL);
  {
    std::lock_guard<std::mutex> hold(lastMutex_);
    // last_ is tested first because lastFolder_ starts out empty, which is also the text for the
    // top folder; without the test the first write there would get a null pointer.
    if (last_ && folder == lastFolder_) return last_;
  }
  // Opened outside the lock: writes into other folders go on meanwhile, and a write that
  // still holds the folder it replaces keeps it open until it is done.
  auto fd = std::make_shared<const TFd>(OpenFolderBeneath(top_.Get(), folder, true));
  if (!fd->IsOpen())
    ThrowFileError("Cannot create folder", Shown(folder.empty() ? "" : folder), errno);
  std::lock_guard<std::mutex> hold(lastMutex_);
  // Two threads may both have opened the same folder; the later one is kept for reuse, and each
  // goes on with its own.
  last_ = fd;
  lastFolder_ = folder;
  return fd;
}

void TFolderStore::WriteWhole(const std::string& path, std::span<const uint8_t> bytes,
                              bool durable) {
  std::string name;
  // Declared before the file, which receives only the descriptor's number, so the folder is closed
  // after it.
  const std::shared_ptr<const TFd> folder = WriteFolder(path, name);
  TAtomicFile file(folder->Get(), name, Shown(path),
                   durable ? TAtomicFile::TBirth::Temporary : TAtomicFile::TBirth::Unnamed);
  file.Write(bytes.data(), bytes.size());
  file.Commit(durable ? TSync::FileAndFolder : TSync::None);
}

void TFolderStore::Write(const std::string& path, std::span<const uint8_t> bytes) {
  WriteWhole(path, bytes, false);
}

void TFolderStore::WriteDurably(const std::string& path, std::span<const uint8_t> bytes) {
  WriteWhole(path, bytes, true);
}

// The bytes must equal what `existing` holds, since the file system decides whether they are
// linked or written.
void TFolderStore::WriteSame(const std::string& path, const std::string& existing,
                             std::span<const uint8_t> bytes) {
  {
    auto [from, fromName] = Parent(existing, false);
    std::string name;
    const std::shared_ptr<const TFd> held = WriteFolder(path, name);
    const int folder = held->Get();
    // A taken temporary name leads to another try, 101 in all. Any other failure, or a missing
    // source folder, falls through to the plain write.
    for (int attempt = 0; from.IsOpen() && attempt <= 100; ++attempt) {
      const std::string temporary = TemporaryNameOf(name);
      // linkat makes its new name exclusively and does not follow a link at `existing`.
      if (::linkat(from.Get(), fromName.c_str(), folder, temporary.c_str(), 0) != 0) {
        if (errno == EEXIST) continue;
        break;
      }
      // A rename over another name of the same file leaves both names: the temporary goes.
      const bool renamed = ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
      ::unlinkat(folder, temporary.c_str(), 0);
      // After an ordinary rename the temporary name is gone and the unlink fails harmlessly, so
      // only the rename's result counts.
      if (renamed) return;
      break;
    }
  }
  Write(path, bytes);
}

std::unique_ptr<TStoreWriter> TFolderStore::Begin(const std::string& path) {
  auto [folder, name] = Parent(path, true);
  if (!folder.IsOpen()) ThrowFileError("Cannot create file", Shown(path), errno);
  // The file keeps the folder's descriptor for its life.
  auto file =
      std::make_unique<TAtomicFile>(folder.Get(), name, Shown(path), TAtomicFile::TBirth::Unnamed);
  // Moved only after the constructor has read the number; without this the descriptor would close
  // on return while the writer still needs it.
  file->KeepFolder(std::move(folder));
  return std::unique_ptr<TStoreWriter>(std::move(file));
}

TFd TFolderStore::Open(const std::string& path, int flags) const {
  // Non-blocking, so that opening a FIFO returns at once; it is then refused.
  const int how = flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  // One call where the kernel resolves below the top itself, as most reads back are.
  TFd fd((flags & O_CREAT) == 0 ? TFd(OpenAt2(top_.Get(), path, how)) : TFd());
  // O_CREAT is tested first, because no call has set errno in that case. Creation takes this route
  // since openat here passes a mode and OpenAt2 does not.
  if (!fd.IsOpen() && ((flags & O_CREAT) != 0 || errno == ENOSYS || errno == EPERM)) {
    auto [folder, name] = Parent(path, false);
    if (!folder.IsOpen()) return TFd();
    fd = TFd(::openat(folder.Get(), name.c_str(), how, 0644));
  }
  if (!fd.IsOpen()) return fd;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // Zero tells the caller that the path was found but is no regular file, rather than that the
    // system reported an error.
    errno = 0;
    return TFd();
  }
  // Non-blocking mode served only the open, so it is taken off before the caller reads or writes.
  const int status = ::fcntl(fd.Get(), F_GETFL);
  if (status >= 0) ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

TFd TFolderStore::Create(const std::string& path) {
  auto [folder, name] = Parent(path, true);
  if (!folder.IsOpen()) return TFd();
  // Removing the old name first gives the new file its own storage: other hard links to the old
  // one, such as WriteSame makes, keep their content. O_EXCL below then fails if another writer
  // takes the name in between.
  if (::unlinkat(folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT) return TFd();
  return TFd(::openat(folder.Get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

void TFolderStore::MakeFolder(const std::string& path) {
  if (!OpenFolderBeneath(top_.Get(), path, true).IsOpen())
    ThrowFileError("Cannot create folder", Shown(path), errno);
}

std::optional<struct stat> TFolderStore::Stat(const std::string& path) const {
  struct stat info {};
  // Parent would throw on the empty name, so the top is answered from its own descriptor.
  if (path.empty()) {
    if (::fstat(top_.Get(), &info) != 0) return std::nullopt;
    return info;
  }
  auto [folder, name] = Parent(path, false);
  if (!folder.IsOpen() || ::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return info;
}

bool TFolderStore::Remove(const std::string& path) {
  auto [folder, name] = Parent(path, false);
  if (!folder.IsOpen()) return false;
  if (::unlinkat(folder.Get(), name.c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowFileError("Cannot remove file", Shown(path), errno);
}

void TFolderStore::Rename(const std::string& from, const std::string& to, bool durable) {
  auto [fromFolder, fromName] = Parent(from, false);
  auto [toFolder, toName] = Parent(to, true);
  // The chain stops at the first failing step: no rename with a closed folder, no sync after a
  // failed rename. The sync makes the new name last through a crash.
  if (!fromFolder.IsOpen() || !toFolder.IsOpen() ||
      ::renameat(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str()) != 0 ||
      (durable && ::fsync(toFolder.Get()) != 0))
    ThrowFileError("Cannot write file", Shown(to), errno);
}

std::unique_ptr<TStoreFolder> TFolderStore::OpenFolder(const std::string& path) const {
  TFd fd = OpenFolderBeneath(top_.Get(), path, false);
  if (!fd.IsOpen()) return nullptr;
  // The text ends in a slash for the names appended to it: "tiles" under "out/" is shown as
  // "out/tiles/".
  auto folder = std::make_unique<TOpenFolder>(std::move(fd), Shown(path.empty() ? "" : path + "/"));
  if (!folder->IsOpen()) return nullptr;
  return folder;
}

void TFolderStore::RemoveTree(const std::string& path) {
  // An empty path throws here, so the top folder cannot be removed through this call.
  auto [folder, name] = Parent(path, false);
  if (folder.IsOpen()) RemoveTreeAt(folder.Get(), name, Shown(path));
}

// The root must end in a slash, or "out" would also accept "outer/x". Under "out/", "out/a/../b"
// gives "b", while "out/../x" becomes "../x" and is refused, as is the root itself.
std::string RelativeUnder(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) != 0)
    throw std::logic_error("\"" + path + "\" lies outside the output folder " + root);
  const std::string relative =
      std::filesystem::path(path.substr(root.size())).lexically_normal().generic_string();
  if (relative.empty() || relative == "." || relative.starts_with("../") || relative == "..")
    throw std::logic_error("\"" + path + "\" lies outside the output folder " + root);
  return relative;
}

}  // namespace ardentile
