/*
 * Feeds CheckInputFile files, FIFOs and a folder made in a temporary directory, and compares its
 * result and the messages a FakeHost collected. The FakeHost is passed for both host parameters,
 * and no policy is given, so the default one applies. Cases in a loop get a new host and a new
 * TVorel, so no message or state carries over from one to the next.
 */
#include "source/InputCheck.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

TEST(CheckInputFile, ChoosesTheCheckByExtensionAndAppliesTheLimits) {
  test::TempDir dir;
  // A Kolor Raw file holds every pixel its header claims: `size` extends the file to that
  // many bytes, zeros that take no room on disk.
  const struct {
    const char* name;
    std::string bytes;
    // Zero leaves the file as written. The others are 20 header bytes plus the pixels: for c.kro
    // 10 x 10 x 4 samples x 2 bytes = 800.
    uintmax_t size;
    bool valid;
    const char* message;
  } cases[] = {
      {"a.kro", test::KroHeader(1000000, 1000000, 8, 4), 20 + 4'000'000'000'000, true, nullptr},
      {"b.KRO", test::KroHeader(1000001, 10, 8, 4), 20 + 40'000'040, false,
       "Image dimensions exceed internal limits"},
      {"c.kro", test::KroHeader(10, 10, 16, 4), 20 + 800, false,
       "Only 8-bit images are supported at moment"},
      {"d.tiff.bak", test::KroHeader(10, 10, 8, 4), 0, false, nullptr},
      {"noextension", test::KroHeader(10, 10, 8, 4), 0, false, nullptr},
      {"e.Tif", "not a tiff", 0, false, nullptr},
  };
  for (const auto& c : cases) {
    test::FakeHost host;
    TVorel vorel;
    const auto path = dir.path() / c.name;
    test::WriteBytes(path, c.bytes);
    if (c.size > 0) std::filesystem::resize_file(path, c.size);
    EXPECT_EQ(CheckInputFile(vorel, path.string(), host, host), c.valid) << c.name;
    EXPECT_EQ(vorel.Valid, c.valid);
    EXPECT_EQ(host.messages.empty(), c.message == nullptr) << c.name;
    if (c.message) {
      EXPECT_EQ(host.messages.back(), c.message);
    }
  }
}

TEST(CheckInputFile, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  test::TempDir dir;
  for (const char* name : {"pipe.tif", "pipe.kro", "pipe.raw"}) {
    const auto path = dir.path() / name;
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    test::FakeHost host;
    host.rawAnswer = TRawAnswer{10, 10, true};
    TVorel vorel;
    // Opening a FIFO to read blocks until a writer comes, so the check runs on its own thread and
    // a hang becomes a failure after ten seconds.
    auto check = std::async(std::launch::async,
                            [&] { return CheckInputFile(vorel, path.string(), host, host); });
    if (check.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      // Stuck opening the FIFO: a writer that comes and goes lets it see the end.
      const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      // With O_NONBLOCK the open fails at once when nobody reads the FIFO, and then there is
      // nothing to close.
      if (writer >= 0) close(writer);
      ADD_FAILURE() << name << " blocked the check";
    }
    EXPECT_FALSE(check.get()) << name;
    EXPECT_EQ(host.messages, std::vector<std::string>{"The input is a FIFO, not a regular file"})
        << name;
  }
  test::FakeHost host;
  TVorel vorel;
  // The path does not exist yet. The host is shared with the next call, so the single message
  // expected below also proves that a missing file is refused silently.
  EXPECT_FALSE(CheckInputFile(vorel, dir.path().string() + "/folder.tif", host, host));
  std::filesystem::create_directory(dir.path() / "folder.tif");
  EXPECT_FALSE(CheckInputFile(vorel, dir.path().string() + "/folder.tif", host, host));
  EXPECT_EQ(host.messages, std::vector<std::string>{"The input is a folder, not a regular file"});
}

TEST(CheckInputFile, SixteenBitRawIsRefused) {
  test::TempDir dir;
  const auto path = dir.path() / "in.raw";
  test::WriteBytes(path, std::string(600, '\0'));
  test::FakeHost host;
  // 10 x 10 x 3 samples x 2 bytes are the 600 bytes written, so the size fits and only the depth
  // is left to refuse.
  host.rawAnswer = TRawAnswer{10, 10, false};
  TVorel vorel;
  EXPECT_FALSE(CheckInputFile(vorel, path.string(), host, host));
  EXPECT_EQ(host.messages, std::vector<std::string>{"Only 8-bit images are supported at moment"});
}

}  // namespace
}  // namespace ardentile
