#include "engine/LineFeed.h"

#include <algorithm>
#include <utility>

#include "engine/WorkerPool.h"

namespace ardentile {

TLineFeed::TLineFeed(TWorkerPool& pool, std::size_t lineBytes, TRead read, TUse use,
                     std::size_t budgetBytes)
    : pool_(pool), lineBytes_(lineBytes), read_line_(std::move(read)), use_(std::move(use)) {
  if (pool_.Workers() > 0)
    count_ = static_cast<uint32_t>(
        std::clamp<std::size_t>(budgetBytes / std::max<std::size_t>(lineBytes, 1), 2, 64));
  slots_.resize((pool_.Workers() > 0 ? count_ : 1) * lineBytes_);
}

TLineFeed::~TLineFeed() {
  if (!worker_.valid()) return;
  {
    std::lock_guard hold(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  worker_.wait();
}

void TLineFeed::Start(uint32_t first, uint32_t end) {
  running_ = true;
  ending_ = failed_ = false;
  first_ = first;
  end_ = end;
  read_ = taken_ = used_ = 0;
  if (pool_.Workers() > 0) worker_ = pool_.Submit([this] { ReadAhead(); });
}

void TLineFeed::ReadAhead() {
  std::unique_lock lock(mutex_);
  while (Step(lock)) {
  }
  changed_.notify_all();
}

bool TLineFeed::Step(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] {
    return used_ < taken_ || ending_ ||
           (!failed_ && first_ + read_ < end_ && read_ - used_ < count_);
  });
  const bool use = used_ < taken_;
  if (!use && ending_) return false;
  const uint32_t index = use ? used_ : read_;
  lock.unlock();
  bool read = true;
  std::string failure;
  try {
    if (use)
      use_(Slot(index));
    else
      read = read_line_(first_ + index, Slot(index), failure);
  } catch (...) {
    lock.lock();
    broken_ = std::current_exception();
    return false;
  }
  lock.lock();
  if (use) {
    ++used_;
  } else if (read) {
    ++read_;
  } else {
    failed_ = true;
    failure_ = std::move(failure);
  }
  changed_.notify_all();
  return true;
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
  if (read_ <= index) return false;
  ++taken_;
  changed_.notify_all();
  return true;
}

void TLineFeed::Drain() {
  if (!running_) return;
  running_ = false;
  if (!worker_.valid()) return;
  {
    std::lock_guard hold(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  worker_.get();
  if (broken_) std::rethrow_exception(std::exchange(broken_, nullptr));
}

}  // namespace ardentile
