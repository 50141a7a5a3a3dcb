#include "layouts/FolderSink.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(files, 2);
}

TEST(FolderSink, AFolderThatCannotBeMadeIsReported) {
  test::TempDir dir;
  TFolderSink sink(dir.path());
  test::WriteBytes(dir.path() / "x", "a file where a folder should be");
  try {
    sink.WriteText("x/y.txt", "z");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find((dir.path() / "x").string()), std::string::npos);
  }
}

}  // namespace
}  // namespace ardentile
