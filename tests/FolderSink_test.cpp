/*
 * Runs a folder sink inside a fresh temporary directory and judges it by what is then on disk:
 * contents, hard-link counts and the number of regular files. The walk starts at the directory's
 * root, above the sink's own "out" folder, so a temporary left beside the output would be counted
 * too.
 */
#include "layouts/FolderSink.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/Failure.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TEST(FolderSink, FilesReplaceTheirNamesakesAndLeaveNoTemporaries) {
  test::TempDir dir;
  TFolderSink sink(dir.path() / "out");
  sink.WriteText("x/y/z.txt", "first");
  sink.WriteText("x/y/z.txt", "second");
  sink.WriteText("top.txt", "");
  EXPECT_EQ(test::ReadBytes(dir.path() / "out/x/y/z.txt"), "second");
  EXPECT_TRUE(fs::exists(dir.path() / "out/top.txt"));
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    files += entry.is_regular_file();
  // The two are z.txt and top.txt: the second write to z.txt adds no entry, and an empty text
  // still makes a file.
  EXPECT_EQ(files, 2);
}

// A second name is the same file, and naming it again (a job run twice) leaves no temporary;
// a name over a file that is gone is written from the bytes instead.
TEST(FolderSink, ASecondNameIsAHardLink) {
  test::TempDir dir;
  TFolderSink sink(dir.path() / "out");
  const std::string text = "tile";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // On the second pass b/c/2.jpg already exists when it is named again, so the checks cover
  // replacing a link as well as making one.
  for (int run = 0; run < 2; ++run) {
    sink.Write("a/1.jpg", bytes);
    sink.WriteSame("b/c/2.jpg", "a/1.jpg", bytes);
  }
  EXPECT_TRUE(fs::equivalent(dir.path() / "out/a/1.jpg", dir.path() / "out/b/c/2.jpg"));
  EXPECT_EQ(fs::hard_link_count(dir.path() / "out/a/1.jpg"), 2u);
  sink.WriteSame("d.jpg", "missing.jpg", bytes);
  EXPECT_EQ(test::ReadBytes(dir.path() / "out/d.jpg"), "tile");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    files += entry.is_regular_file();
  // The walk counts directory entries, so both names of the linked file count: a/1.jpg, b/c/2.jpg
  // and d.jpg.
  EXPECT_EQ(files, 3);
}

TEST(FolderSink, AFolderThatCannotBeMadeIsReported) {
  test::TempDir dir;
  TFolderSink sink(dir.path());
  // A regular file takes the name that x/y.txt needs for its parent folder, so creating that
  // folder fails whatever the user's permissions.
  test::WriteBytes(dir.path() / "x", "a file where a folder should be");
  try {
    sink.WriteText("x/y.txt", "z");
    FAIL() << "no error";
  } catch (const TFailure& error) {
    EXPECT_EQ(error.Path(), (dir.path() / "x").string());
    EXPECT_NE(error.Error(), 0);
    EXPECT_EQ(std::string(error.what()), "Cannot create folder \"" + (dir.path() / "x").string() +
                                             "\". " + std::strerror(error.Error()));
  }
}

}  // namespace
}  // namespace ardentile
