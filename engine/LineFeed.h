#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace ardentile {

class TWorkerPool;

// The lines of a run of the source, read ahead by one worker and handed on by another while
// the job's thread only shows progress and checks Stop before each of them. A line read ahead is
// nothing the job has done yet: it goes on (to `use`) only once the job's thread has taken
// it, so a job stopped before a line leaves everything as if that line had never been read,
// and a line that could not be read fails in its turn, no sooner. Lines are used in order,
// one at a time. With no workers, Take reads and uses the line itself.
class TLineFeed {
 public:
  // Reads `line` into `into` (lineBytes); false, with the reason in `failure`, when it could
  // not be read.
  using TRead = std::function<bool(uint32_t line, uint8_t* into, std::string& failure)>;
  using TUse = std::function<void(const uint8_t* line)>;
  // Holds about `budgetBytes` of lines read ahead, at least two.
  TLineFeed(TWorkerPool& pool, std::size_t lineBytes, TRead read, TUse use,
            std::size_t budgetBytes = std::size_t{4} << 20);
  // Room for `bytes` of lines read ahead from the next Start on, at least two lines.
  void Reserve(std::size_t bytes);
  ~TLineFeed();
  TLineFeed(const TLineFeed&) = delete;
  TLineFeed& operator=(const TLineFeed&) = delete;

  // Starts reading the lines from `first` (the one the source delivers next) to `end`.
  void Start(uint32_t first, uint32_t end);
  bool Running() const { return running_; }
  // The next line of the run, which is used once read; false when it could not be read
  // (Failure says why). Rethrows what using an earlier line threw.
  bool Take(uint32_t line);
  const std::string& Failure() const { return failure_; }
  // Every line taken is used, the reading ahead going on; rethrows what using a line threw.
  void Settle();
  // Every line taken is used and the reading ends; rethrows what using a line threw.
  void Drain();
  // The line the source delivers next, once drained: lines read ahead count as read.
  uint32_t NextUnread() const { return first_ + read_; }

 private:
  // The two workers' loops.
  void ReadLines();
  void UseLines();
  template <typename Step>
  bool Unlocked(std::unique_lock<std::mutex>& lock, Step step);
  uint8_t* Slot(uint32_t index) { return slots_.data() + (index % count_) * lineBytes_; }

  TWorkerPool& pool_;
  const std::size_t lineBytes_;
  const TRead read_line_;
  const TUse use_;
  uint32_t count_ = 2;  // lines held at once
  std::vector<uint8_t> slots_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool ending_ = false;
  bool failed_ = false;
  bool resting_ = false;  // the user's worker is given back until the next Take
  std::exception_ptr broken_;
  uint32_t first_ = 0, end_ = 0;
  // Lines of the run read, taken by the job's thread and used, each counted from first_.
  uint32_t read_ = 0, taken_ = 0, used_ = 0;
  std::string failure_;
  std::future<void> reader_, user_;
};

}  // namespace ardentile
