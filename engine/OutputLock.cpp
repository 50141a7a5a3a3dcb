#include "engine/OutputLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "engine/FileError.h"
#include "layouts/JobFiles.h"

namespace ardentile {

TOutputLock::TOutputLock(const std::string& folder) : path_(folder + kJobLockName) {
  // A job that ends removes the lock file while it still holds the lock; one that opened the
  // old file meanwhile gets a lock on a file no longer in the folder, sees that, and tries
  // again on the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) ThrowFileError("Cannot create file", path_, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK)
        throw std::runtime_error("Another job is writing into the output folder \"" + folder +
                                 "\". Wait until it has ended, or choose another folder.");
      ThrowFileError("Cannot lock file", path_, error);
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
  throw std::runtime_error("Cannot lock the output folder \"" + folder +
                           "\": its lock file keeps changing.");
}

TOutputLock::~TOutputLock() {
  // The lock file is always empty; a file of that name with contents is someone else's
  // (a link to the input, say) and stays.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_, &held) == 0 && held.st_size == 0 && ::lstat(path_.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace ardentile
