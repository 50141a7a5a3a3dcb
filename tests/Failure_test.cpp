/*
 * Checks how a failure's parts are joined into one message, and that a file error carries the same
 * parts along with its error number. The path is put in quotes, the note in brackets, and the
 * reason follows a full stop.
 */
#include "base/Failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ardentile {
namespace {

TEST(FailureText, LeavesOutTheEmptyParts) {
  // Each missing part must take its punctuation with it: an action alone still ends in a full
  // stop, while a reason alone is passed on exactly as given, with nothing before or after it.
  const struct {
    TFailure::TParts parts;
    std::string text;
  } cases[] = {
      {{.Action = "Cannot open file", .Path = "a/b.raw", .Reason = "No such file or directory"},
       "Cannot open file \"a/b.raw\". No such file or directory"},
      {{.Action = "Shards of another job are writing into the output folder",
        .Path = "out/",
        .Note = "its tile size is 256",
        .Reason = "Wait until they have ended, or choose another folder."},
       "Shards of another job are writing into the output folder \"out/\" (its tile size is "
       "256). Wait until they have ended, or choose another folder."},
      {{.Action = "Cannot decode JPEG", .Reason = "Premature end of JPEG file"},
       "Cannot decode JPEG. Premature end of JPEG file"},
      {{.Action = "Cannot decode WebP"}, "Cannot decode WebP."},
      {{.Reason = "Cannot read this PNG: the file ends before its image does"},
       "Cannot read this PNG: the file ends before its image does"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureText(c.parts), c.text);
    EXPECT_EQ(std::string(TFailure(c.parts).what()), c.text);
  }
}

TEST(ThrowFileError, CarriesThePathTheSystemsReasonAndItsNumber) {
  try {
    ThrowFileError("Cannot create file", "out/tile.jpg", ENOSPC);
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Action(), "Cannot create file");
    EXPECT_EQ(failure.Path(), "out/tile.jpg");
    EXPECT_EQ(failure.Error(), ENOSPC);
    // The expected text is taken from strerror, since its wording depends on the C library and
    // locale.
    EXPECT_EQ(failure.Reason(), std::strerror(ENOSPC));
    EXPECT_EQ(std::string(failure.what()),
              "Cannot create file \"out/tile.jpg\". " + std::string(std::strerror(ENOSPC)));
  }
}

}  // namespace
}  // namespace ardentile
