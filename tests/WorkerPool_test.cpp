#include "engine/WorkerPool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace ardentile {
namespace {

int SumOfSquares(TWorkerPool& pool, int count) {
  std::vector<std::future<int>> results;
  for (int i = 1; i <= count; ++i) results.push_back(pool.Submit([i] { return i * i; }));
  int sum = 0;
  for (auto& result : results) sum += result.get();
  return sum;
}

TEST(WorkerPool, SequentialAndParallelPoolsGiveTheSameResults) {
  TWorkerPool none(1);
  TWorkerPool four(4);
  EXPECT_EQ(none.Workers(), 0u);
  EXPECT_EQ(four.Workers(), 4u);
  EXPECT_EQ(SumOfSquares(none, 100), 338350);
  EXPECT_EQ(SumOfSquares(four, 100), 338350);
}

TEST(WorkerPool, ForEachRunsEveryIndexOnceAndPassesOnAFailure) {
  for (const int threads : {1, 3}) {
    TWorkerPool pool(threads);
    std::vector<std::atomic<int>> runs(1000);
    pool.ForEach(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    EXPECT_THROW(pool.ForEach(50,
                              [](std::size_t i) {
                                if (i == 17) throw std::runtime_error("seventeen");
                              }),
                 std::runtime_error);
  }
}

TEST(WorkerPool, AStartedTaskRunsOnceWhoeverTakesIt) {
  for (const int threads : {1, 2}) {
    TWorkerPool pool(threads);
    std::atomic<int> runs = 0;
    auto started = pool.Start([&] { runs.fetch_add(1); });
    started->Finish();
    started->Finish();
    EXPECT_EQ(runs.load(), 1);
    auto failing = pool.Start([] { throw std::runtime_error("failed"); });
    EXPECT_THROW(failing->Finish(), std::runtime_error);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Asks for 64 workers with room for a few default thread stacks of 8 MiB only; exits with 0
// when the pool fell back to the caller's thread and still did its work.
[[noreturn]] void StartWorkersInLittleSpace() {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const auto page = static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * page + (rlim_t{40} << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
  TWorkerPool pool(64);
  std::fprintf(stderr, "workers %zu\n", pool.Workers());
  std::exit(pool.Workers() == 0 && SumOfSquares(pool, 100) == 338350 ? 0 : 1);
}
#endif

// With too little address space left for the threads asked for (ulimit -v), the pool does
// its work on the caller's thread, which needs the least memory.
// A pool of one worker per core counts the cores the process may run on (as taskset leaves
// them), not the machine's.
TEST(WorkerPool, OnePerCoreCountsTheCoresThisThreadMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  struct TCase {
    std::size_t cores;
    std::size_t workers;  // one core alone runs the tasks on the caller's thread
  };
  for (const TCase c : {TCase{1, 0}, TCase{2, 2}, TCase{3, 3}}) {
    if (c.cores > cores.size()) continue;
    SCOPED_TRACE(c.cores);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < c.cores; ++i) CPU_SET(cores[i], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(UsableCores(), c.cores);
    EXPECT_EQ(TWorkerPool(0).Workers(), c.workers);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(UsableCores(), cores.size());
}

TEST(WorkerPoolDeathTest, StartsFewerWorkersWhenTheSystemRefusesThreads) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run in a limited address space";
#else
  EXPECT_EXIT(StartWorkersInLittleSpace(), testing::ExitedWithCode(0), "workers");
#endif
}

}  // namespace
}  // namespace ardentile
