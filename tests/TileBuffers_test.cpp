#include "engine/TileBuffers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ardentile {
namespace {

TEST(TileBuffers, ABufferLetGoIsTheNextTakenUpToWhatIsKept) {
  const auto buffers = TTileBuffers::Make(4096, 1);
  std::shared_ptr<uint8_t[]> first = buffers->Take();
  std::shared_ptr<uint8_t[]> second = buffers->Take();
  ASSERT_NE(first.get(), second.get());
  const uint8_t* kept = first.get();
  first.reset();
  second.reset();  // past what is kept: unmapped
  EXPECT_EQ(buffers->Take().get(), kept);
}

// A buffer owned twice at once shows as a value changed under the thread that wrote it; the
// pool outlives its maker while buffers are out.
TEST(TileBuffers, ServesSeveralThreadsAndOutlivesItsMaker) {
  std::shared_ptr<uint8_t[]> held;
  {
    const auto buffers = TTileBuffers::Make(8192, 4);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&buffers, t] {
        for (int i = 0; i < 2000; ++i) {
          std::shared_ptr<uint8_t[]> buffer = buffers->Take();
          buffer[0] = static_cast<uint8_t>(t);
          buffer[8191] = static_cast<uint8_t>(i);
          std::this_thread::yield();
          ASSERT_EQ(buffer[0], t);
          ASSERT_EQ(buffer[8191], static_cast<uint8_t>(i));
        }
      });
    threads.clear();
    held = buffers->Take();
  }
  held[8191] = 1;
  EXPECT_EQ(held[8191], 1);
}

}  // namespace
}  // namespace ardentile
