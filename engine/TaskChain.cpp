/*
 * Runs queued tasks in order, one at a time, on a pool that may have many workers. Add starts Run
 * only when the chain is idle; running_, guarded by mutex_, keeps a second Run from starting
 * beside it. Run drains the queue and counts each task in over_, on which WaitFor sleeps.
 */
#include "engine/TaskChain.h"

namespace ardentile {

TTaskChain::~TTaskChain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

void TTaskChain::Add(std::function<void()> task) {
  ++given_;
  if (pool_.Workers() == 0) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      running_ = true;
    }
    Run();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (running_) return;
    running_ = true;
  }
  pool_.Start([this] { Run(); });
}

void TTaskChain::Run() {
  for (;;) {
    std::function<void()> task;
    bool failed = false;
    uint64_t index = 0;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // Told while the lock is held: once the destructor sees the chain idle, this
        // thread touches it no more.
        running_ = false;
        idle_.notify_all();
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
      index = taken_++;
      failed = error_ != nullptr;
    }
    if (!failed) try {
        task();
      } catch (...) {
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
        failed_ = index;
      }
    // Counted after error_ is stored, so a waiter that sees the count also finds the failure.
    over_.fetch_add(1);
    over_.notify_all();
  }
}

void TTaskChain::WaitFor(uint64_t count) {
  for (uint64_t over = over_.load(); over < count; over = over_.load()) over_.wait(over);
  std::lock_guard lock(mutex_);
  // A failure at index 3 is rethrown by WaitFor(4), not by WaitFor(3).
  if (error_ && failed_ < count) std::rethrow_exception(error_);
}

}  // namespace ardentile
