#pragma once

#include <string>

namespace ardentile {

// Holds an output folder for one job: an exclusive flock on the lock file in it, so that a
// second job into the same folder (another window, another script) is refused at once
// instead of writing over the first one's tiles. The lock file goes with the lock.
class TOutputLock {
 public:
  // folder ends in the separator. Throws FileError when the lock file cannot be made, and
  // std::runtime_error naming the folder when another job holds it.
  explicit TOutputLock(const std::string& folder);
  ~TOutputLock();
  TOutputLock(const TOutputLock&) = delete;
  TOutputLock& operator=(const TOutputLock&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace ardentile
