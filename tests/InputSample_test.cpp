#include "layouts/InputSample.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// An input edited in place with its size and time put back is another input.
TEST(InputSample, TellsAnEditFromATouch) {
  test::TempDir dir;
  const fs::path input = dir.path() / "photo.tif";
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  test::WriteBytes(input, bytes);
  const std::string sample = InputSample(input);
  ASSERT_EQ(sample.size(), 16u);
  const auto time = fs::last_write_time(input);
  fs::last_write_time(input, time + std::chrono::seconds(5));
  EXPECT_EQ(InputSample(input), sample);
  // The first and last bytes, and one in a block sampled between.
  for (const std::size_t at : {std::size_t{10}, bytes.size() / 17 * 8 + 100, bytes.size() - 10}) {
    std::string edited = bytes;
    edited[at] ^= 1;
    test::WriteBytes(input, edited);
    fs::last_write_time(input, time);
    EXPECT_NE(InputSample(input), sample) << at;
  }
}

TEST(InputSample, IsEmptyForWhatIsNotARegularFile) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(InputSample(fifo), "");
  EXPECT_EQ(InputSample(dir.path()), "");
  EXPECT_EQ(InputSample(dir.path() / "missing"), "");
}

}  // namespace
}  // namespace ardentile
