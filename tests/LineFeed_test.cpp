#include "engine/LineFeed.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/WorkerPool.h"

namespace ardentile {
namespace {

constexpr std::size_t kLineBytes = 8;

// A source whose line n holds the byte n % 251, failing at line `failAt`; the lines used,
// by their first byte.
struct TFakeSource {
  uint32_t failAt = UINT32_MAX;
  uint32_t throwAt = UINT32_MAX;  // the use of this line throws
  std::vector<int> used;

  TLineFeed Feed(TWorkerPool& pool) {
    return TLineFeed(
        pool, kLineBytes,
        [this](uint32_t line, uint8_t* into, std::string& failure) {
          if (line == failAt) {
            failure = "cut short at " + std::to_string(line);
            return false;
          }
          std::fill(into, into + kLineBytes, static_cast<uint8_t>(line % 251));
          return true;
        },
        [this](const uint8_t* line) {
          // Every byte of the line, not only the first, is the one read for it.
          for (std::size_t i = 1; i < kLineBytes; ++i)
            if (line[i] != line[0]) throw std::logic_error("line torn");
          if (line[0] == throwAt) throw std::runtime_error("disk full");
          used.push_back(line[0]);
        },
        /*budgetBytes=*/3 * kLineBytes);
  }
};

std::vector<int> Lines(int first, int end) {
  std::vector<int> lines;
  for (int n = first; n < end; ++n) lines.push_back(n);
  return lines;
}

// The feed is read ahead by a worker or, without one, line by line on the caller's thread:
// the same lines are used either way.
class LineFeedTest : public ::testing::TestWithParam<int> {
 protected:
  TWorkerPool pool{GetParam()};
  TFakeSource source;
};

TEST_P(LineFeedTest, UsesTheLinesTakenInOrderAndNoneBeyond) {
  TLineFeed feed = source.Feed(pool);
  feed.Start(5, 60);
  // Taken as far as line 40 of the run, then stopped: the lines read ahead go unused.
  for (uint32_t line = 5; line < 40; ++line) ASSERT_TRUE(feed.Take(line));
  feed.Drain();
  EXPECT_EQ(source.used, Lines(5, 40));
  EXPECT_GE(feed.NextUnread(), 40u);
  EXPECT_LE(feed.NextUnread(), 60u);
  // A second run goes on where the source is.
  source.used.clear();
  feed.Start(60, 70);
  for (uint32_t line = 60; line < 70; ++line) ASSERT_TRUE(feed.Take(line));
  feed.Drain();
  EXPECT_EQ(source.used, Lines(60, 70));
  EXPECT_EQ(feed.NextUnread(), 70u);
}

TEST_P(LineFeedTest, ALineThatCannotBeReadFailsInItsTurn) {
  source.failAt = 12;
  TLineFeed feed = source.Feed(pool);
  feed.Start(0, 30);
  for (uint32_t line = 0; line < 12; ++line) ASSERT_TRUE(feed.Take(line));
  EXPECT_FALSE(feed.Take(12));
  EXPECT_EQ(feed.Failure(), "cut short at 12");
  feed.Drain();
  EXPECT_EQ(source.used, Lines(0, 12));
}

TEST_P(LineFeedTest, AFailedUseReachesTheCaller) {
  source.throwAt = 3;
  TLineFeed feed = source.Feed(pool);
  feed.Start(0, 20);
  const auto takeAll = [&] {
    for (uint32_t line = 0; line < 20; ++line) feed.Take(line);
    feed.Drain();
  };
  EXPECT_THROW(takeAll(), std::runtime_error);
  EXPECT_EQ(source.used, Lines(0, 3));
}

INSTANTIATE_TEST_SUITE_P(Workers, LineFeedTest, ::testing::Values(1, 3),
                         [](const auto& info) { return "threads" + std::to_string(info.param); });

}  // namespace
}  // namespace ardentile
