#include "base/ThreadOwned.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ardentile {
namespace {

std::atomic<int> gAlive{0};

struct TCounted {
  TCounted() { ++gAlive; }
  ~TCounted() { --gAlive; }
  int Uses = 0;
};

// Each thread has its own object, the same one at each use, gone when the thread ends.
TEST(ThreadOwned, GivesEachThreadItsOwnObjectUntilItEnds) {
  TThreadOwned<TCounted> owned;
  ++owned.Get().Uses;
  ++owned.Get().Uses;
  EXPECT_EQ(owned.Get().Uses, 2);
  EXPECT_EQ(gAlive.load(), 1);
  TCounted* other = nullptr;
  std::thread([&] {
    other = &owned.Get();
    EXPECT_EQ(other->Uses, 0);
    EXPECT_EQ(gAlive.load(), 2);
  }).join();
  EXPECT_NE(other, &owned.Get());
  EXPECT_EQ(gAlive.load(), 1);
  EXPECT_EQ(owned.Get().Uses, 2);
}

}  // namespace
}  // namespace ardentile
