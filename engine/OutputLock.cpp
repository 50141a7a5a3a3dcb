#include "engine/OutputLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/Failure.h"
#include "layouts/JobFiles.h"

namespace ardentile {

namespace {

TFailure::TParts BusyFolder(const std::string& folder) {
  return {.Action = "Another job is writing into the output folder",
          .Path = folder,
          .Reason = "Wait until it has ended, or choose another folder."};
}

int Flock(int fd, int operation) {
  int result;
  do result = ::flock(fd, operation);
  while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

// Whether the open lock file is still the one the folder names: a holder that lets go
// removes it, and one that opened the old file meanwhile must not count that as a lock.
bool TOutputLock::StillNamed(int fd) const {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(top_.Get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

TOutputLock::TOutputLock(const std::string& folder, TLockMode mode, const char* name)
    : folder_(folder), mode_(mode) {
  top_ = TFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top_.IsOpen())
    ThrowFileError("Cannot create file", folder + (name != nullptr ? name : kJobLockName), errno);
  Take(name);
}

TOutputLock::TOutputLock(const TOutputStore& store, TLockMode mode, const char* name)
    : folder_(store.Shown("")), mode_(mode) {
  top_ = TFd(::fcntl(store.Top(), F_DUPFD_CLOEXEC, 0));
  if (!top_.IsOpen())
    ThrowFileError("Cannot create file", folder_ + (name != nullptr ? name : kJobLockName), errno);
  Take(name);
}

void TOutputLock::Take(const char* name) {
  name_ = name != nullptr ? name : kJobLockName;
  path_ = folder_ + name_;
  const int operation = mode_ == TLockMode::Shared ? LOCK_SH | LOCK_NB
                        : mode_ == TLockMode::Wait ? LOCK_EX
                                                   : LOCK_EX | LOCK_NB;
  // Each retry follows a holder that let go and removed the file; waiting holders may see
  // that once for every other one.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const int fd =
        ::openat(top_.Get(), name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) ThrowFileError("Cannot create file", path_, errno);
    if (Flock(fd, operation) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) throw TFolderBusy(BusyFolder(folder_));
      ThrowFileError("Cannot lock file", path_, error);
    }
    if (StillNamed(fd)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
  throw TFailure({.Action = "Cannot lock the output folder",
                  .Path = folder_,
                  .Reason = "Its lock file keeps changing."});
}

void TOutputLock::Share() {
  if (mode_ == TLockMode::Shared) return;
  if (Flock(fd_, LOCK_SH | LOCK_NB) != 0 || !StillNamed(fd_))
    throw TFolderBusy(BusyFolder(folder_));
  mode_ = TLockMode::Shared;
}

TOutputLock::~TOutputLock() {
  // Of shared holders only the last may remove the file: a job that found no file would
  // make a new one and lock it while shards still write. Letting go first and then asking
  // for the whole lock settles who is last, as someone always gets it.
  if (mode_ == TLockMode::Shared &&
      (Flock(fd_, LOCK_UN) != 0 || Flock(fd_, LOCK_EX | LOCK_NB) != 0)) {
    ::close(fd_);
    return;
  }
  // The lock file is always empty; a file of that name with contents is someone else's
  // (a link to the input, say) and stays.
  struct stat held {};
  if (::fstat(fd_, &held) == 0 && held.st_size == 0 && StillNamed(fd_))
    ::unlinkat(top_.Get(), name_.c_str(), 0);
  ::close(fd_);
}

}  // namespace ardentile
