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

// Whether the open lock file is still the one the folder names: a holder that lets go
// removes it, and one that opened the old file meanwhile must not count that as a lock.
bool StillNamed(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int Flock(int fd, int operation) {
  int result;
  do result = ::flock(fd, operation);
  while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

TOutputLock::TOutputLock(const std::string& folder, TLockMode mode, const char* name)
    : folder_(folder), path_(folder + (name != nullptr ? name : kJobLockName)), mode_(mode) {
  const int operation = mode == TLockMode::Shared ? LOCK_SH | LOCK_NB
                        : mode == TLockMode::Wait ? LOCK_EX
                                                  : LOCK_EX | LOCK_NB;
  // Each retry follows a holder that let go and removed the file; waiting holders may see
  // that once for every other one.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) ThrowFileError("Cannot create file", path_, errno);
    if (Flock(fd, operation) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) throw TFolderBusy(BusyFolder(folder));
      ThrowFileError("Cannot lock file", path_, error);
    }
    if (StillNamed(fd, path_)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
  throw TFailure({.Action = "Cannot lock the output folder",
                  .Path = folder,
                  .Reason = "Its lock file keeps changing."});
}

void TOutputLock::Share() {
  if (mode_ == TLockMode::Shared) return;
  if (Flock(fd_, LOCK_SH | LOCK_NB) != 0 || !StillNamed(fd_, path_))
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
  if (::fstat(fd_, &held) == 0 && held.st_size == 0 && StillNamed(fd_, path_))
    ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace ardentile
