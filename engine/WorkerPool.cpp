#include "engine/WorkerPool.h"

#include <system_error>

namespace ardentile {

TWorkerPool::TWorkerPool(int threads) {
  const unsigned count = threads > 0 ? static_cast<unsigned>(threads)
                                     : std::max(1u, std::thread::hardware_concurrency());
  if (count <= 1) return;
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The system would start no more threads: its memory or its thread limit is nearly
      // spent, and workers already started would each want tiles of their own. The job
      // runs on its own thread, which needs the least.
      StopWorkers();
      return;
    }
  }
}

TWorkerPool::~TWorkerPool() {
  StopWorkers();
}

void TWorkerPool::StopWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // joins
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

void TWorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace ardentile
