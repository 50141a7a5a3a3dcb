#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "engine/WorkerPool.h"

namespace ardentile {

// Tasks run one after another, in the order given, each by a worker of the pool, while the
// thread that gives them goes on: a stream of steps that must follow each other but need
// not hold up their giver. No worker waits for the next task: the one that finds the chain
// empty leaves it, and the next task given starts it again. With no workers a task runs as
// it is given. A task that throws ends the chain: those after it are skipped, and a wait
// for it or any after it rethrows what it threw.
class TTaskChain {
 public:
  explicit TTaskChain(TWorkerPool& pool) : pool_(pool) {}
  // Waits for the tasks given; their failures are dropped.
  ~TTaskChain();
  TTaskChain(const TTaskChain&) = delete;
  TTaskChain& operator=(const TTaskChain&) = delete;

  void Add(std::function<void()> task);
  // Tasks given, and tasks over (run, failed or skipped).
  uint64_t Given() const { return given_; }
  uint64_t Over() const { return over_.load(); }
  // Waits until the first `count` tasks are over, then rethrows the failure of one of them.
  void WaitFor(uint64_t count);
  void WaitForAll() { WaitFor(given_); }

 private:
  void Run();

  TWorkerPool& pool_;
  uint64_t given_ = 0;  // the giver's alone
  std::atomic<uint64_t> over_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  uint64_t taken_ = 0;  // tasks taken off the queue
  std::exception_ptr error_;
  uint64_t failed_ = 0;  // the index of the task that threw
};

}  // namespace ardentile
