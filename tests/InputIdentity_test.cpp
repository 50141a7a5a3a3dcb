/*
 * Takes the identity of an input file, changes the file in one of several ways and checks whether
 * RequireSameInput still accepts it. Each case has a temporary folder of its own: the file is
 * written, IdentifyInput records it, and the case's change is applied. The check must then either
 * pass or throw a TFailure that carries the input's path and, in brackets, the case's note.
 */
#include "engine/InputIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/Failure.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// Each way an input can change under a job is told apart, and named; an input only read
// again, or touched back to its own time, is the same file.
TEST(InputIdentity, NamesEveryChangeOfTheFileUnderItsName) {
  struct TCase {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string note;  // empty: still the same file
  };
  const std::string bytes(200000, 'a');
  const TCase cases[] = {
      {"read again", [](const fs::path& input) { (void)test::ReadBytes(input); }, ""},
      {"written over, its time put back",
       [&](const fs::path& input) {
         // The length stays at 200000 and the old time is put back after the write, so neither
         // size nor time gives this change away. Only the byte at offset 100 does.
         const auto time = fs::last_write_time(input);
         std::string other = bytes;
         other[100] = 'b';
         test::WriteBytes(input, other);
         fs::last_write_time(input, time);
       },
       "its content differs"},
      {"touched",
       [](const fs::path& input) {
         fs::last_write_time(input, fs::last_write_time(input) + std::chrono::seconds(3));
       },
       "it was modified"},
      {"grown", [&](const fs::path& input) { test::WriteBytes(input, bytes + "more"); },
       "its size went from 200000 to 200004 bytes"},
      {"replaced by another file",
       [&](const fs::path& input) {
         // The new file has the same bytes and the same time, and the rename puts it under the
         // input's name. What is left to tell them apart is the file itself.
         const fs::path other = input.parent_path() / "other.tif";
         test::WriteBytes(other, bytes);
         fs::last_write_time(other, fs::last_write_time(input));
         fs::rename(other, input);
       },
       "another file has taken its name"},
      {"removed", [](const fs::path& input) { fs::remove(input); }, "it is gone"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path input = dir.path() / "photo.tif";
    test::WriteBytes(input, bytes);
    const std::optional<TInputIdentity> started = IdentifyInput(input);
    ASSERT_TRUE(started);
    c.change(input);
    if (c.note.empty()) {
      EXPECT_NO_THROW(RequireSameInput(input, *started));
      continue;
    }
    try {
      RequireSameInput(input, *started);
      // Reached only when nothing was thrown. Without it, a change that went unnoticed would pass.
      ADD_FAILURE() << "no failure";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Path(), input.string());
      EXPECT_NE(std::string(failure.what()).find("(" + c.note + ")"), std::string::npos)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace ardentile
