#include "engine/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>

namespace ardentile {

unsigned UsableCores() {
  // The machine's count ignores what taskset, cgroups' cpusets or a scheduler left the process.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return static_cast<unsigned>(std::max(count, 1));
    if (errno != EINVAL) break;  // EINVAL: the kernel's mask is larger than the set
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

TWorkerPool::TWorkerPool(int threads) {
  const unsigned count = threads > 0 ? static_cast<unsigned>(threads) : UsableCores();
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

namespace {

// One ForEach, shared with the workers that help: a worker that starts after it is over
// finds no index left and never touches the body.
struct TSharedLoop {
  std::size_t Count = 0;
  const std::function<void(std::size_t)>* Body = nullptr;
  std::atomic<std::size_t> Next{0};
  std::atomic<std::size_t> Finished{0};
  std::mutex Mutex;
  std::exception_ptr Error;

  void Run() {
    for (;;) {
      const std::size_t i = Next.fetch_add(1);
      if (i >= Count) return;
      try {
        (*Body)(i);
      } catch (...) {
        std::lock_guard lock(Mutex);
        if (!Error) Error = std::current_exception();
      }
      if (Finished.fetch_add(1) + 1 == Count) Finished.notify_all();
    }
  }
};

}  // namespace

void TWorkerPool::ForEach(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (workers_.empty() || count < 2) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  auto loop = std::make_shared<TSharedLoop>();
  loop->Count = count;
  loop->Body = &body;
  const std::size_t helpers = std::min(workers_.size(), count - 1);
  {
    std::lock_guard lock(mutex_);
    for (std::size_t h = 0; h < helpers; ++h) queue_.emplace_front([loop] { loop->Run(); });
  }
  if (helpers == 1)
    wake_.notify_one();
  else
    wake_.notify_all();
  loop->Run();
  for (std::size_t done = loop->Finished.load(); done < count; done = loop->Finished.load())
    loop->Finished.wait(done);
  if (loop->Error) std::rethrow_exception(loop->Error);
}

void TWorkerPool::TStarted::RunIfFree() {
  int waiting = 0;
  if (!state_.compare_exchange_strong(waiting, 1)) return;
  try {
    body_();
  } catch (...) {
    error_ = std::current_exception();
  }
  state_.store(2);
  state_.notify_all();
}

void TWorkerPool::TStarted::Finish() {
  RunIfFree();
  for (int state = state_.load(); state != 2; state = state_.load()) state_.wait(state);
  if (error_) std::rethrow_exception(error_);
}

std::shared_ptr<TWorkerPool::TStarted> TWorkerPool::Start(std::function<void()> body) {
  auto started = std::make_shared<TStarted>(std::move(body));
  if (workers_.empty()) return started;
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_front([started] { started->RunIfFree(); });
  }
  wake_.notify_one();
  return started;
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
