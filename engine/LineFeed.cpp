/*
 * Passes lines through a ring of slots from a reading worker to a using worker, with the job's
 * thread releasing each line in between. The mutex guards the counters, which keep used_ <= taken_
 * <= read_ while workers run; the waits share one condition variable, so each rechecks its own
 * condition. A run is Start, Take for its lines in order, Settle whenever the taken lines must be
 * through, then Drain.
 */
#include "engine/LineFeed.h"

#include <algorithm>
#include <utility>

#include "engine/WorkerPool.h"

namespace ardentile {

TLineFeed::TLineFeed(TWorkerPool& pool, std::size_t lineBytes, TRead read, TUse use,
                     std::size_t budgetBytes)
    : pool_(pool), lineBytes_(lineBytes), read_line_(std::move(read)), use_(std::move(use)) {
  Reserve(budgetBytes);
}

void TLineFeed::Reserve(std::size_t bytes) {
  // The inner maximum keeps a line length of zero from dividing by zero. A budget of 4194304 bytes
  // with lines of 3000000 gives 1, raised to 2.
  count_ = pool_.Workers() > 0 ? static_cast<uint32_t>(std::max<std::size_t>(
                                     bytes / std::max<std::size_t>(lineBytes_, 1), 2))
                               : 1;
  slots_.assign(std::size_t{count_} * lineBytes_, 0);
}

TLineFeed::~TLineFeed() {
  {
    std::lock_guard hold(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  // The tasks hold `this`, so they must end before the members go; wait, unlike get, rethrows
  // nothing in a destructor.
  for (auto* worker : {&reader_, &user_})
    if (worker->valid()) worker->wait();
}

void TLineFeed::Start(uint32_t first, uint32_t end) {
  running_ = true;
  ending_ = failed_ = resting_ = false;
  first_ = first;
  end_ = end;
  read_ = taken_ = used_ = 0;
  if (pool_.Workers() == 0) return;
  // Two workers, so that a line is read while the one before it is used.
  reader_ = pool_.Submit([this] { ReadLines(); });
  user_ = pool_.Submit([this] { UseLines(); });
}

// Runs `step` outside the lock; what it throws stops both workers and goes to the job's thread.
template <typename Step>
bool TLineFeed::Unlocked(std::unique_lock<std::mutex>& lock, Step step) {
  lock.unlock();
  try {
    step();
  } catch (...) {
    lock.lock();
    broken_ = std::current_exception();
    changed_.notify_all();
    return false;
  }
  lock.lock();
  return true;
}

void TLineFeed::ReadLines() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto done = [this] { return ending_ || broken_ || failed_ || first_ + read_ >= end_; };
    changed_.wait(lock, [&] { return done() || read_ - used_ < count_; });
    if (done()) return;
    const uint32_t index = read_;
    bool read = false;
    std::string failure;
    if (!Unlocked(lock, [&] { read = read_line_(first_ + index, Slot(index), failure); })) return;
    if (read) {
      ++read_;
    } else {
      failed_ = true;
      failure_ = std::move(failure);
    }
    changed_.notify_all();
  }
}

void TLineFeed::UseLines() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return used_ < taken_ || ending_ || resting_ || broken_; });
    // Ending or resting drops no taken line: the loop returns once used_ has caught up, or on an
    // exception.
    if (broken_ || used_ == taken_) return;
    const uint32_t index = used_;
    if (!Unlocked(lock, [&] { use_(Slot(index)); })) return;
    ++used_;
    changed_.notify_all();
  }
}

bool TLineFeed::Take(uint32_t line) {
  if (pool_.Workers() == 0) {
    if (!read_line_(line, Slot(0), failure_)) return false;
    ++read_;
    use_(Slot(0));
    return true;
  }
  std::unique_lock lock(mutex_);
  const uint32_t index = line - first_;
  changed_.wait(lock, [&] { return broken_ || read_ > index || failed_; });
  if (broken_) {
    const std::exception_ptr broken = broken_;
    lock.unlock();
    std::rethrow_exception(broken);
  }
  // Lines read before a failure still succeed: with read_ at 7 when a read fails, index 6 returns
  // true and 7 false.
  if (read_ <= index) return false;
  ++taken_;
  const bool wake = std::exchange(resting_, false);
  changed_.notify_all();
  lock.unlock();
  if (wake) user_ = pool_.Submit([this] { UseLines(); });
  return true;
}

void TLineFeed::Settle() {
  if (!running_ || pool_.Workers() == 0) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return used_ == taken_ || broken_; });
  if (broken_) {
    const std::exception_ptr broken = broken_;
    lock.unlock();
    std::rethrow_exception(broken);
  }
  // The worker that uses the lines goes back to the pool until the next line is taken: the
  // encoding of the row may need every worker but the one reading on.
  resting_ = true;
  changed_.notify_all();
  lock.unlock();
  // Waits until the task has left, so the one Take submits next does not run beside it.
  user_.get();
}

void TLineFeed::Drain() {
  if (!running_) return;
  running_ = false;
  if (pool_.Workers() == 0) return;
  {
    std::lock_guard hold(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  reader_.get();
  if (user_.valid()) user_.get();
  // Both tasks are over, so no lock is needed; emptying broken_ keeps the old exception out of a
  // later run.
  if (broken_) std::rethrow_exception(std::exchange(broken_, nullptr));
}

}  // namespace ardentile
