#include "engine/TaskChain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace ardentile {
namespace {

// Each task checks that none other runs beside it and that it comes after the one before.
TEST(TaskChain, RunsItsTasksOneAtATimeInTheOrderGiven) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TWorkerPool pool(threads);
    TTaskChain chain(pool);
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    constexpr int kTasks = 2000;
    for (int i = 0; i < kTasks; ++i) {
      chain.Add([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        running.fetch_sub(1);
      });
      // Waiting now and then lets the chain run dry and start again.
      if (i % 97 == 0) chain.WaitFor(chain.Given());
    }
    chain.WaitForAll();
    EXPECT_EQ(chain.Over(), uint64_t{kTasks});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), std::size_t{kTasks});
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
  }
}

TEST(TaskChain, AFailureSkipsTheTasksAfterItAndIsRethrownToTheWaitsForIt) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TWorkerPool pool(threads);
    TTaskChain chain(pool);
    std::atomic<int> ran{0};
    chain.Add([&] { ++ran; });
    chain.Add([] { throw std::runtime_error("band failed"); });
    chain.Add([&] { ++ran; });
    EXPECT_THROW(chain.WaitForAll(), std::runtime_error);
    EXPECT_THROW(chain.WaitFor(2), std::runtime_error);
    // A wait for the tasks before the failure alone does not fail.
    EXPECT_NO_THROW(chain.WaitFor(1));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(chain.Over(), 3u);
  }
}

}  // namespace
}  // namespace ardentile
