#pragma once

#include <string>

#include "base/Failure.h"
#include "layouts/OutputStore.h"

namespace ardentile {

// Another job holds the output folder.
class TFolderBusy : public TFailure {
 public:
  using TFailure::TFailure;
};

enum class TLockMode {
  Exclusive,  // a job run whole, a merge: nothing else in the folder
  Shared,     // the shards of one sharded job, side by side
  Wait,       // exclusive, waiting for the holder rather than refusing
};

// Holds an output folder for one job: a flock on a lock file in it, so that a second job
// into the same folder (another window, another script) is refused at once instead of
// writing over the first one's tiles. The shards of a sharded job share the lock; the last
// holder to let go removes the lock file.
class TOutputLock {
 public:
  // folder ends in the separator; name is the lock file's name in it. Throws TFailure when
  // the lock file cannot be made, and TFolderBusy naming the folder when another job holds it.
  explicit TOutputLock(const std::string& folder, TLockMode mode = TLockMode::Exclusive,
                       const char* name = nullptr);
  // The same in the top folder of the store, by its descriptor.
  explicit TOutputLock(const TOutputStore& store, TLockMode mode = TLockMode::Exclusive,
                       const char* name = nullptr);
  ~TOutputLock();
  TOutputLock(const TOutputLock&) = delete;
  TOutputLock& operator=(const TOutputLock&) = delete;

  // Turns an exclusive hold into a shared one, so that the other shards of the job may join.
  // Throws TFolderBusy when a job took the folder in between (the system may let go for a
  // moment while it changes the lock).
  void Share();

  const std::string& Path() const { return path_; }

 private:
  void Take(const char* name);
  bool StillNamed(int fd) const;

  std::string folder_;
  std::string path_;
  TFd top_;
  std::string name_;
  TLockMode mode_;
  int fd_ = -1;
};

}  // namespace ardentile
