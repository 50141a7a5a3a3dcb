#include "layouts/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "base/Failure.h"

namespace ardentile {
namespace {

constexpr std::string_view kTemporaryEnd = ".part";
// Tied to the "%08x" in UniqueDigits and to the fixed-length tail AtomicTargetOf cuts off.
constexpr std::size_t kUniqueDigits = 8;
// Small pieces are gathered into writes of about this size.
constexpr std::size_t kHeldBytes = 64 << 10;

std::string UniqueDigits() {
  // One generator per thread needs no lock. Two threads drawing the same digits do no harm,
  // because the exclusive open or link refuses the second.
  thread_local std::mt19937 numbers{std::random_device{}()};
  char text[kUniqueDigits + 1];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(numbers()));
  return text;
}

// Lower case only, as "%08x" writes it; "1A2B3C4D" is not taken for a temporary's digits.
bool IsHexDigits(std::string_view text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "out/a.jpg" gives "out/.a.jpg.1a2b3c4d.part". Staying in the same folder lets the later rename
// work within one file system.
std::string TemporaryFor(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + "." + path.substr(start) + "." + UniqueDigits() +
         std::string(kTemporaryEnd);
}

// write() may take only part of the data, so the loop moves on by what was taken. `error` is set
// only when the result is false.
bool WriteAll(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    // A write that takes nothing and gives no reason has met a full disk.
    if (done <= 0) {
      error = done < 0 ? errno : ENOSPC;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Naming an unnamed file needs /proc where the kernel keeps AT_EMPTY_PATH to the privileged;
// without /proc it would be written and then have no way to a name, so it is not made.
bool CanNameUnnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// Gives the unnamed file `fd` the new name `name` in `folder`, never over a name there
// (EEXIST). False with errno set.
bool LinkUnnamed(int fd, int folder, const std::string& name) {
  static std::atomic<bool> emptyPathRefused{false};
  if (!emptyPathRefused.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  // The kernel refused the empty path and took /proc: only /proc from now on. A folder gone
  // meanwhile fails both ways and changes nothing.
  emptyPathRefused.store(true, std::memory_order_relaxed);
  return true;
}

}  // namespace

TAtomicFile::TAtomicFile(std::string path) : path_(std::move(path)) {
  const auto slash = path_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path_.substr(0, slash + 1);
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // The folder named by the caller is taken as it is, links and all; the file's own name
  // is then never followed.
  ownFolder_ = TFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!ownFolder_.IsOpen()) Fail("Cannot create file", errno);
  folder_ = ownFolder_.Get();
  Start();
}

TAtomicFile::TAtomicFile(int folder, std::string name, std::string shown, TBirth birth)
    : path_(std::move(shown)), folder_(folder), name_(std::move(name)) {
  if (birth != TBirth::Unnamed || !StartUnnamed()) Start();
}

bool TAtomicFile::StartUnnamed() {
  if (!CanNameUnnamed()) return false;
  // Any refusal (no O_TMPFILE in this kernel or file system, a full or read-only disk) is
  // left to the temporary, which fails, if it must, as it always has.
  fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  unnamed_ = fd_ >= 0;
  return unnamed_;
}

void TAtomicFile::NameUnnamed() {
  if (LinkUnnamed(fd_, folder_, name_)) return;
  if (errno != EEXIST) Fail("Cannot write file", errno);
  // The name is taken (a run over an older tree): linked under a temporary and renamed over
  // it, which replaces whatever has the name, a link as a link.
  for (int attempt = 0; temporary_.empty(); ++attempt) {
    const std::string temporary = TemporaryNameOf(name_);
    if (LinkUnnamed(fd_, folder_, temporary)) {
      temporary_ = temporary;
    } else if (errno != EEXIST || attempt == 100) {
      Fail("Cannot write file", errno);
    }
  }
  if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0)
    Fail("Cannot write file", errno);
  temporary_.clear();
}

void TAtomicFile::CloseUnnamed() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) == 0) return;
  // A write the close reports lost leaves no part-written file under the name.
  const int error = errno;
  ::unlinkat(folder_, name_.c_str(), 0);
  ThrowFileError("Cannot write file", path_, error);
}

void TAtomicFile::Start() {
  // A name taken already (a leftover, or anything planted there) is passed over for another.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = TemporaryNameOf(name_);
    fd_ = ::openat(folder_, temporary_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
      const int error = errno;
      temporary_.clear();
      Fail("Cannot create file", error);
    }
  }
}

TAtomicFile::~TAtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
}

void TAtomicFile::Fail(const char* what, int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  ThrowFileError(what, path_, error);
}

void TAtomicFile::Flush() {
  int error = 0;
  if (!held_.empty() && !WriteAll(fd_, held_.data(), held_.size(), error))
    Fail("Cannot write file", error);
  held_.clear();
}

void TAtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) throw std::logic_error("file " + path_ + " already committed");
  const char* bytes = static_cast<const char*>(data);
  if (held_.size() + size <= kHeldBytes) {
    held_.append(bytes, size);
    return;
  }
  // What is held goes out first to keep the byte order. With 60000 bytes held, a piece of 10000
  // passes the 65536 limit: the 60000 are written and the 10000 held. A piece of 65536 or more
  // goes straight to the file.
  Flush();
  int error = 0;
  if (size >= kHeldBytes) {
    if (!WriteAll(fd_, bytes, size, error)) Fail("Cannot write file", error);
  } else {
    held_.assign(bytes, size);
  }
}

int TAtomicFile::Fd() {
  Flush();
  return fd_;
}

void TAtomicFile::Commit(TSync sync) {
  if (fd_ < 0) throw std::logic_error("file " + path_ + " already committed");
  Flush();
  if (sync != TSync::None && ::fdatasync(fd_) != 0) Fail("Cannot write file", errno);
  if (unnamed_) {
    NameUnnamed();
    CloseUnnamed();
  } else {
    CommitTemporary();
  }
  if (sync == TSync::FileAndFolder && ::fsync(folder_) != 0)
    ThrowFileError("Cannot write file", path_, errno);
}

void TAtomicFile::CommitTemporary() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("Cannot write file", errno);
  if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0)
    Fail("Cannot write file", errno);
  temporary_.clear();
}

void WriteFileAtomically(const std::string& path, std::initializer_list<std::string_view> pieces) {
  TAtomicFile file(path);
  for (const std::string_view piece : pieces) file.Write(piece);
  file.Commit();
}

std::string TemporaryNameFor(const std::string& path) {
  return TemporaryFor(path);
}

std::string TemporaryNameOf(const std::string& name) {
  return "." + name + "." + UniqueDigits() + std::string(kTemporaryEnd);
}

bool LinkAtomically(const std::string& existing, const std::string& path) {
  for (int attempt = 0; attempt <= 100; ++attempt) {
    const std::string temporary = TemporaryFor(path);
    // link() makes its new name exclusively and does not follow a link at `existing`.
    if (::link(existing.c_str(), temporary.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // A rename over another name of the same file leaves both names: the temporary goes.
    const bool renamed = ::rename(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    return renamed;
  }
  return false;
}

int CreateFreshFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  // O_EXCL makes this fail if the name reappears between the unlink and the open.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

std::optional<std::string> AtomicTargetOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = path.substr(start);
  const std::size_t tail = 1 + kUniqueDigits + kTemporaryEnd.size();
  // The tail is 1 + 8 + 5 = 14 characters, so a name needs at least 16: the leading dot, one
  // character of its own and the tail. That also keeps the cuts below within the text.
  // ".a.jpg.1a2b3c4d.part" has 20 and ends as "a.jpg".
  if (name.size() <= 1 + tail || name.front() != '.' ||
      name.substr(name.size() - kTemporaryEnd.size()) != kTemporaryEnd)
    return std::nullopt;
  name.remove_suffix(kTemporaryEnd.size());
  const std::string_view digits = name.substr(name.size() - kUniqueDigits);
  name.remove_suffix(kUniqueDigits);
  if (name.back() != '.' || !IsHexDigits(digits)) return std::nullopt;
  name.remove_suffix(1);
  name.remove_prefix(1);
  return std::string(path.substr(0, start)) + std::string(name);
}

}  // namespace ardentile
