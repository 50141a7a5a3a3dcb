#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace ardentile {

// The cores the calling thread may run on (its affinity), at least 1.
unsigned UsableCores();

// A fixed set of worker threads for the pixel work of a job. With no workers every task
// runs on the caller's thread when its result is asked for, so one code path serves the
// strictly sequential job and the parallel one.
class TWorkerPool {
 public:
  // threads: 0 for one per core the process may run on (UsableCores); 1 for none (strictly
  // sequential). When the system refuses one of them, there are none: the tasks run on the caller's
  // thread.
  explicit TWorkerPool(int threads);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Workers running tasks; 0 when tasks run on the caller's thread.
  std::size_t Workers() const { return workers_.size(); }

  // body(0) to body(count - 1), in any order, on the caller's thread and on the workers that
  // are free; returns once all have run, rethrowing the first exception one threw. The
  // workers' share goes ahead of the tasks queued, since the caller waits for it.
  void ForEach(std::size_t count, const std::function<void(std::size_t)>& body);

  // A task a worker runs if one is free before the caller needs its result; Finish runs it
  // on the caller's thread if none has started it yet, or waits for it, and rethrows what it
  // threw. Queued ahead of the other tasks, as for ForEach.
  class TStarted {
   public:
    explicit TStarted(std::function<void()> body) : body_(std::move(body)) {}
    // Runs the task unless another thread has taken it.
    void RunIfFree();
    void Finish();

   private:
    std::function<void()> body_;
    std::atomic<int> state_{0};  // 0 waiting, 1 running, 2 done
    std::exception_ptr error_;
  };
  std::shared_ptr<TStarted> Start(std::function<void()> body);

  template <typename F>
  std::future<std::invoke_result_t<F>> Submit(F task) {
    using Result = std::invoke_result_t<F>;
    if (workers_.empty()) return std::async(std::launch::deferred, std::move(task));
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    auto future = packaged->get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back([packaged] { (*packaged)(); });
    }
    wake_.notify_one();
    return future;
  }

 private:
  void Work();
  void StopWorkers();

  std::vector<std::jthread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
};

// Results of a stream of tasks, handed back in the order they were given, with at most
// `window` of them under way at once so memory stays bounded however long the stream.
template <typename Result>
class TOrderedResults {
 public:
  TOrderedResults(TWorkerPool& pool, std::size_t window) : pool_(pool), window_(window) {}
  ~TOrderedResults() { Discard(); }

  // Whether another task may be given before the oldest result is taken.
  bool HasRoom() const { return pending_.size() < window_; }
  bool Empty() const { return pending_.empty(); }

  template <typename F>
  void Add(F task) {
    pending_.push_back(pool_.Submit(std::move(task)));
  }
  // The oldest result; rethrows what its task threw.
  Result Take() {
    auto future = std::move(pending_.front());
    pending_.pop_front();
    return future.get();
  }
  // Waits for the tasks under way and drops their results.
  void Discard() {
    for (auto& future : pending_) {
      // A task that runs on the caller's thread has not started; leave it undone.
      if (future.valid() &&
          future.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
        future.wait();
    }
    pending_.clear();
  }

 private:
  TWorkerPool& pool_;
  std::size_t window_;
  std::deque<std::future<Result>> pending_;
};

}  // namespace ardentile
