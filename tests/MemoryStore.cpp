/*
 * Keeps a job's output tree as a sorted map from path to node: a node with a memory file is a
 * file, one without is a folder. Whole-file writes, renames and finished writers end in PutFile,
 * which adds the folders above and swaps in the node; readers look nodes up and get descriptors of
 * their own onto the same memory file. One non-recursive mutex guards the map and the clock, so
 * methods that use them lock it and the private helpers expect it held.
 */
#include "tests/MemoryStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/Failure.h"

namespace ardentile::test {
namespace {

// The top folder is the empty path, so a name in it gets no leading slash: "" and "a" give "a",
// "img" and "a" give "img/a".
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A write may take only part of the bytes or be interrupted by a signal, so the loop goes on from
// where the last one stopped. A size of zero succeeds without touching data, which lets Create
// pass a null pointer.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd, at, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    at += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// A second open of the memory file, with its own offset and access.
TFd Reopen(const TFd& file, int flags) {
  // Opening the /proc entry gives a new open file description, whereas a dup would share the
  // offset. O_TRUNC passes through and empties the file for each name that shares it.
  const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
  return TFd(::open(self.c_str(), (flags & (O_ACCMODE | O_APPEND | O_TRUNC)) | O_CLOEXEC));
}

// What Begin hands out: the bytes gathered, put in place at Commit.
class TMemoryWriter final : public TStoreWriter {
 public:
  TMemoryWriter(TMemoryStore& store, std::string path) : store_(store), path_(std::move(path)) {}
  void Write(const void* data, std::size_t size) override {
    bytes_.append(static_cast<const char*>(data), size);
  }
  // Nothing shows in the store until here, so a writer dropped without Commit leaves no trace. Put
  // does not call the write callback.
  void Commit(TSync) override { store_.Put(path_, bytes_); }

 private:
  TMemoryStore& store_;
  std::string path_;
  std::string bytes_;
};

}  // namespace

// A folder's entries as they were when it was opened.
class TMemoryStore::TFolder final : public TStoreFolder {
 public:
  TFolder(TMemoryStore& store, std::string path, std::vector<TStoreEntry> entries)
      : store_(store), path_(std::move(path)), entries_(std::move(entries)) {}
  std::optional<TStoreEntry> Next() override {
    if (next_ >= entries_.size()) return std::nullopt;
    return entries_[next_++];
  }
  void Rewind() override {
    next_ = 0;
    // The folder is listed anew, so changes since the last listing show up. If it is gone, the old
    // entries stay and are handed out again.
    if (auto again = store_.OpenFolder(path_)) entries_ = static_cast<TFolder&>(*again).entries_;
  }
  std::unique_ptr<TStoreFolder> Enter(const std::string& name) override {
    return store_.OpenFolder(Join(path_, name));
  }
  bool Remove(const std::string& name) override { return store_.Remove(Join(path_, name)); }
  bool RemoveFolder(const std::string& name) override {
    const std::string path = Join(path_, name);
    std::lock_guard<std::mutex> hold(store_.mutex_);
    const auto it = store_.nodes_.find(path);
    if (it == store_.nodes_.end() || it->second.File) return false;
    const auto next = std::next(it);
    if (next != store_.nodes_.end() && next->first.starts_with(path + "/")) return false;
    store_.nodes_.erase(it);
    return true;
  }
  std::optional<struct stat> StatThrough(const std::string& name) override {
    return store_.Stat(Join(path_, name));
  }
  std::optional<struct statx_timestamp> BornOrChanged(const std::string& name) override {
    std::lock_guard<std::mutex> hold(store_.mutex_);
    const TNode* node = store_.Find(Join(path_, name));
    if (node == nullptr) return std::nullopt;
    struct statx_timestamp time {};
    // Born comes from a counter stepped for each node put in place, not from a time of day, so it
    // only tells which entry came later. Writing through a descriptor does not change it.
    time.tv_sec = node->Born;
    return time;
  }

 private:
  TMemoryStore& store_;
  std::string path_;
  std::vector<TStoreEntry> entries_;
  std::size_t next_ = 0;
};

TMemoryStore::TMemoryStore(std::string shown, TWriteSeen seen, std::function<void()> committed)
    : shown_(std::move(shown)), seen_(std::move(seen)), committed_(std::move(committed)) {
  std::string scratch = (std::filesystem::temp_directory_path() / "ardentile-lock-XXXXXX").string();
  if (::mkdtemp(scratch.data()) != nullptr) {
    lockPath_ = scratch;
    lockFolder_ = TFd(::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
}

TMemoryStore::~TMemoryStore() {
  std::error_code ignored;
  if (!lockPath_.empty()) std::filesystem::remove_all(lockPath_, ignored);
}

std::shared_ptr<TFd> TMemoryStore::NewFile(const void* bytes, std::size_t size) {
  auto file = std::make_shared<TFd>(::memfd_create("store", MFD_CLOEXEC));
  if (!file->IsOpen() || !WriteAll(file->Get(), bytes, size)) return nullptr;
  return file;
}

const TMemoryStore::TNode* TMemoryStore::Find(const std::string& path) const {
  if (path.empty()) {
    static const TNode top;
    return &top;
  }
  const auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

void TMemoryStore::MakeFoldersAbove(const std::string& path) {
  // For "a/b/c.jpg" the slashes give "a" and then "a/b"; the last part is not made. Folders
  // already there keep their node and its Born.
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    const TNode* node = Find(folder);
    if (node != nullptr && node->File)
      ThrowFileError("Cannot create folder", Shown(folder), ENOTDIR);
    if (node == nullptr) nodes_[folder] = TNode{nullptr, ++clock_};
  }
}

void TMemoryStore::PutFile(const std::string& path, std::shared_ptr<TFd> file) {
  if (!file) ThrowFileError("Cannot write file", Shown(path), errno);
  MakeFoldersAbove(path);
  const TNode* node = Find(path);
  if (node != nullptr && !node->File) ThrowFileError("Cannot write file", Shown(path), EISDIR);
  // This replaces the node, not the old file's bytes: descriptors opened earlier and other names
  // sharing that file still see the old contents.
  nodes_[path] = TNode{std::move(file), ++clock_};
}

void TMemoryStore::Put(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  PutFile(path, NewFile(bytes.data(), bytes.size()));
}

void TMemoryStore::Write(const std::string& path, std::span<const uint8_t> bytes) {
  // The callback runs before the lock and before any change, so a write it refuses by throwing
  // leaves the tree as it was.
  if (seen_) seen_(path, bytes);
  std::lock_guard<std::mutex> hold(mutex_);
  PutFile(path, NewFile(bytes.data(), bytes.size()));
}

void TMemoryStore::WriteSame(const std::string& path, const std::string& existing,
                             std::span<const uint8_t> bytes) {
  if (seen_) seen_(path, bytes);
  std::lock_guard<std::mutex> hold(mutex_);
  const TNode* node = Find(existing);
  // A file found under existing is shared, so both names report one inode and an append through
  // either shows in both. The bytes are stored only when there is no such file.
  PutFile(path, node != nullptr && node->File ? node->File : NewFile(bytes.data(), bytes.size()));
}

void TMemoryStore::WriteDurably(const std::string& path, std::span<const uint8_t> bytes) {
  Write(path, bytes);
}

void TMemoryStore::Commit() {
  if (committed_) committed_();
}

std::unique_ptr<TStoreWriter> TMemoryStore::Begin(const std::string& path) {
  return std::make_unique<TMemoryWriter>(*this, path);
}

TFd TMemoryStore::Open(const std::string& path, int flags) const {
  std::unique_lock<std::mutex> hold(mutex_);
  const TNode* node = Find(path);
  if (node == nullptr && (flags & O_CREAT) != 0) {
    // Put locks the mutex itself, so it must be released first or this thread would deadlock. The
    // second call has O_CREAT cleared and cannot come back here.
    hold.unlock();
    const_cast<TMemoryStore&>(*this).Put(path, {});
    return Open(path, flags & ~O_CREAT);
  }
  if (node == nullptr) {
    errno = ENOENT;
    return TFd();
  }
  if (!node->File) {
    errno = 0;  // not a regular file
    return TFd();
  }
  return Reopen(*node->File, flags);
}

TFd TMemoryStore::Create(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto file = NewFile(nullptr, 0);
  // PutFile throws on a null file, so the dereference below is reached only with a real one. Later
  // writes through the descriptor land in the stored file straight away.
  PutFile(path, file);
  return Reopen(*file, O_WRONLY);
}

void TMemoryStore::MakeFolder(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The added slash makes the last part a folder too: "a/b/" gives "a" and "a/b".
  MakeFoldersAbove(path + "/");
}

std::optional<struct stat> TMemoryStore::Stat(const std::string& path) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const TNode* node = Find(path);
  if (node == nullptr) return std::nullopt;
  struct stat info {};
  if (node->File) {
    if (::fstat(node->File->Get(), &info) != 0) return std::nullopt;
  } else {
    info.st_mode = S_IFDIR | 0755;
  }
  return info;
}

bool TMemoryStore::Remove(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return false;
  if (!it->second.File) ThrowFileError("Cannot remove file", Shown(path), EISDIR);
  nodes_.erase(it);
  return true;
}

void TMemoryStore::Rename(const std::string& from, const std::string& to, bool) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = nodes_.find(from);
  if (it == nodes_.end() || !it->second.File)
    ThrowFileError("Cannot write file", Shown(to), ENOENT);
  std::shared_ptr<TFd> file = it->second.File;
  nodes_.erase(it);
  PutFile(to, std::move(file));
}

std::unique_ptr<TStoreFolder> TMemoryStore::OpenFolder(const std::string& path) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const TNode* node = Find(path);
  if (node == nullptr || node->File) return nullptr;
  const std::string start = path.empty() ? std::string() : path + "/";
  std::vector<TStoreEntry> entries;
  // Sorting keeps all paths below the folder together. For "img", the start "img/" takes in
  // "img/a.jpg" and "img/z"; "img/z/b.jpg" is passed over because its remainder still holds a
  // slash, and "img-2" does not match.
  for (auto it = nodes_.lower_bound(start); it != nodes_.end() && it->first.starts_with(start);
       ++it) {
    const std::string name = it->first.substr(start.size());
    if (name.find('/') != std::string::npos) continue;
    struct stat info {};
    if (it->second.File) ::fstat(it->second.File->Get(), &info);
    entries.push_back({name, it->second.File ? TEntryKind::File : TEntryKind::Folder,
                       it->second.File ? info.st_ino : 0});
  }
  return std::make_unique<TFolder>(const_cast<TMemoryStore&>(*this), path, std::move(entries));
}

void TMemoryStore::RemoveTree(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  nodes_.erase(path);
  // The slash keeps siblings out: removing "img" leaves "img-2" in place.
  for (auto it = nodes_.lower_bound(path + "/");
       it != nodes_.end() && it->first.starts_with(path + "/");)
    it = nodes_.erase(it);
}

}  // namespace ardentile::test
