/*
 * Builds small state files and shard line files on disk, damages them one way at a time, and
 * checks the exact text with which the readers turn them down. Helpers assemble the files from the
 * engine's own headers, a payload and a trailing checksum, so a test can either break the checksum
 * or seal bad content under a matching one. The same job record goes into the header and to the
 * reader, which ties a file to its job. The damage sits in callbacks that the loops run only after
 * the path has been cleared.
 */
#include "engine/JobState.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>

#include "base/Failure.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

const std::string kRecord = "ardentile-job=1\nlayout=dzi\nimage=photo\n";

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The bytes, then the checksum of them: a file as the job writes it.
std::string Sealed(const std::string& bytes) {
  TChecksum checksum;
  checksum.Add(bytes.data(), bytes.size());
  const uint32_t sum = checksum.Value();
  // The sum goes in as the raw bytes of the integer, in the machine's own byte order. Content
  // altered before this call therefore still gets a matching checksum, while content altered
  // afterwards does not.
  return bytes + std::string(reinterpret_cast<const char*>(&sum), sizeof sum);
}

std::string StateFile(const std::string& pyramid) {
  // The marks are, in order, LinesBytes, LinesCrc and Tiles, which the first test reads back as
  // 100, 7 and 42.
  const TStateMarks marks{100, 7, 42};
  return Sealed(Bytes(StateHeader(kRecord, marks, pyramid.size())) + pyramid);
}

TEST(JobState, AStateIsReadBackOnlyWholeAndOfThisJob) {
  test::TempDir dir;
  const std::string path = (dir.path() / ".ardentile-state").string();
  const std::string pyramid(5000, 'p');
  const std::string good = StateFile(pyramid);
  test::WriteBytes(path, good);
  // The last argument limits the builder's state to 1 MiB: the 5000 bytes here fit. The 2 MiB case
  // below is sealed correctly, so its size alone gets it refused.
  const TStateReading read = ReadState(path, kRecord, 1 << 20);
  ASSERT_TRUE(read.State) << read.Refusal;
  EXPECT_EQ(read.State->Marks.LinesBytes, 100u);
  EXPECT_EQ(read.State->Marks.LinesCrc, 7u);
  EXPECT_EQ(read.State->Marks.Tiles, 42u);
  EXPECT_EQ(Bytes(read.State->Pyramid), pyramid);

  // The case of another job swaps one byte and keeps the length, so its checksum is wrong too. The
  // expected refusal still names the job, which fixes the order of the checks: identity is
  // reported ahead of the checksum.
  const struct {
    const char* kind;
    std::function<void()> damage;
    const char* refusal;
  } cases[] = {
      // Grown to 20 GiB without a byte on disk: refused before anything is read.
      {"grown", [&] { fs::resize_file(path, uint64_t{20} << 30); },
       "its size is not the one its header gives"},
      {"cut short", [&] { fs::resize_file(path, good.size() - 1); },
       "its size is not the one its header gives"},
      {"byte flipped in the builder's state",
       [&] {
         std::string bad = good;
         // Counted from the end, 4 bytes are checksum and the 5000 before them are the pyramid, so
         // this hits pyramid byte 3004. Header and size stay right, and only the checksum can
         // tell.
         bad[bad.size() - 2000] ^= 0x10;
         test::WriteBytes(path, bad);
       },
       "its checksum does not match: it is damaged"},
      {"of another job",
       [&] { test::WriteBytes(path, good.substr(0, 30) + "X" + good.substr(31)); },
       "it is not a state of this job"},
      {"of an earlier build",
       [&] { test::WriteBytes(path, "ardentile-state 1\n" + good.substr(18)); },
       "it is not a state of this job"},
      {"a builder's state larger than the job holds",
       [&] { test::WriteBytes(path, StateFile(std::string(2 << 20, 'p'))); },
       "its size is not the one its header gives"},
      {"a FIFO",
       [&] {
         // mkfifo fails if the path exists, so the regular file has to go first. A reader that
         // opened the FIFO in the ordinary blocking way would hang here, waiting for a writer.
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove(path);
    test::WriteBytes(path, good);
    c.damage();
    const TStateReading damaged = ReadState(path, kRecord, 1 << 20);
    EXPECT_FALSE(damaged.State);
    EXPECT_EQ(damaged.Refusal, c.refusal);
  }
  fs::remove(path);
  // An absent state is not a refused one: there is no state, but the refusal is empty, so a caller
  // can tell the two apart.
  const TStateReading none = ReadState(path, kRecord, 1 << 20);
  EXPECT_FALSE(none.State);
  EXPECT_EQ(none.Refusal, "");
}

// Values per line, so a whole file holds 6 * 3 = 18 floats, or 72 bytes, between header and
// checksum.
constexpr std::size_t kValues = 6;
constexpr uint64_t kLines = 3;

std::string LinesFile(const std::vector<float>& values) {
  return Sealed(
      Bytes(LinesHeader(kRecord, 2, kLines)) +
      std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
}

// What reading the whole file says: "" when it is whole. `error` takes the system's error
// number the failure carries.
std::string ReadLines(const std::string& path, int* error = nullptr) {
  // Only TFailure becomes text; another exception type would escape and fail the test. On success
  // `error` is left untouched.
  try {
    CheckShardLines(path, kRecord, 2, kLines, kValues);
    return "";
  } catch (const TFailure& failure) {
    if (error != nullptr) *error = failure.Error();
    return failure.what();
  }
}

TEST(JobState, AShardsLinesAreTakenOnlyWholeAndFinite) {
  test::TempDir dir;
  const std::string path = (dir.path() / ".ardentile-shard-2-of-3.lines").string();
  std::vector<float> values(kValues * kLines);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 10.5f;
  const std::string good = LinesFile(values);
  test::WriteBytes(path, good);
  EXPECT_EQ(ReadLines(path), "");

  const auto withValue = [&](float value) {
    std::vector<float> bad = values;
    // With six values to a line, index 7 is the second value of the second line. LinesFile seals
    // the altered copy, so the checksum matches and only a look at the values can refuse it. 3e38
    // is still a finite float, so that case needs a range check as well as a finiteness check.
    bad[7] = value;
    return LinesFile(bad);
  };
  const std::string damaged = "The lines of shard 2 in " + path + " are damaged (";
  const std::string again = "): run that shard again, then the merge.";
  const struct {
    const char* kind;
    std::function<void()> damage;
    std::string message;
  } cases[] = {
      {"byte flipped",
       [&] {
         std::string bad = good;
         // Twenty bytes from the end is 16 bytes into the tail of the values, the start of float
         // 14. The length is unchanged.
         bad[bad.size() - 20] ^= 0x01;
         test::WriteBytes(path, bad);
       },
       damaged + "their checksum does not match" + again},
      // Checksums that match: written so on purpose, or by a fault before they were taken.
      {"NaN", [&] { test::WriteBytes(path, withValue(std::nanf(""))); },
       damaged + "a value is not a pixel value" + again},
      {"infinity",
       [&] { test::WriteBytes(path, withValue(std::numeric_limits<float>::infinity())); },
       damaged + "a value is not a pixel value" + again},
      {"huge", [&] { test::WriteBytes(path, withValue(3e38f)); },
       damaged + "a value is not a pixel value" + again},
      {"cut short", [&] { fs::resize_file(path, good.size() - 4); },
       "The lines of shard 2 in " + path + " are cut short: run that shard again, then the merge."},
      {"longer", [&] { test::WriteBytes(path, good + "x"); },
       damaged + "the file is longer than its lines" + again},
      {"of another shard",
       [&] {
         // Only the shard number is wrong here: the values are copied from the good file and
         // sealed again under a header for shard 3. The copy starts at the length of that header,
         // which relies on the headers of shards 2 and 3 being equally long.
         test::WriteBytes(path, Sealed(Bytes(LinesHeader(kRecord, 3, kLines)) +
                                       good.substr(LinesHeader(kRecord, 3, kLines).size(),
                                                   kValues * kLines * sizeof(float))));
       },
       damaged + "they are not lines of this shard of this job" + again},
      {"a FIFO",
       [&] {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       damaged + "it is not a regular file" + again},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Removing first gives the case a new regular file. Writing into a FIFO left at the path would
    // block until something read from it.
    fs::remove(path);
    test::WriteBytes(path, good);
    c.damage();
    EXPECT_EQ(ReadLines(path), c.message);
  }
  fs::remove(path);
  EXPECT_EQ(ReadLines(path), "The lines of shard 2 in " + path +
                                 " are missing: run that shard again, then the merge.");
}

// A file the system would not give carries the system's reason and its number; a file that
// is not whole carries none.
TEST(JobState, AShardsLinesCarryTheSystemsReason) {
  test::TempDir dir;
  const std::string path = (dir.path() / ".ardentile-shard-2-of-3.lines").string();
  const std::string again = ": run that shard again, then the merge.";
  const std::string whole = LinesFile(std::vector<float>(kValues * kLines));
  const struct {
    const char* kind;
    std::function<void()> make;
    std::string message;
    int error;
  } cases[] = {
      {"missing", [] {}, "The lines of shard 2 in " + path + " are missing" + again, ENOENT},
      {"a link in its place",
       [&] {
         // The link points to a whole, valid file, so the refusal can only come from the link
         // itself and not from the content behind it.
         test::WriteBytes(dir.path() / "elsewhere", whole);
         fs::create_symlink(dir.path() / "elsewhere", path);
       },
       "The lines of shard 2 in " + path + " are damaged (" + std::strerror(ELOOP) + ")" + again,
       ELOOP},
      {"cut short", [&] { test::WriteBytes(path, whole.substr(0, whole.size() - 4)); },
       "The lines of shard 2 in " + path + " are cut short" + again, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove(path);
    c.make();
    // Starts at a value no case expects, so a read that reports no failure cannot pass for the 0
    // of the cut-short file.
    int error = -1;
    EXPECT_EQ(ReadLines(path, &error), c.message);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace ardentile
