/*
 * Checks strip files written through a folder store: interleaved appends to twenty files must
 * leave the bytes given, whatever the limit on open files. A failed creation must report the full
 * path.
 */
#include "engine/StripFiles.h"

#include <gtest/gtest.h>

#include "base/Failure.h"
#include "layouts/FolderStore.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

// The same appends give the same files whether the strips stay open or are reopened.
TEST(StripFiles, ContentsDoNotDependOnHowManyFilesMayBeOpen) {
  for (const std::size_t maxOpen : {std::size_t{0}, std::size_t{10}}) {
    test::TempDir dir;
    TFolderStore store(dir.path());
    // Twenty strips exceed the limit of 10, so KeepsFilesOpen must be false there; with 0 it must
    // be true.
    TStripFiles strips(store, 20, /*budgetBytes=*/64, maxOpen);
    EXPECT_EQ(strips.KeepsFilesOpen(), maxOpen == 0);
    std::string expected[20];
    for (std::size_t c = 0; c < 20; ++c) strips.Create(c, std::to_string(c) + ".raw");
    for (int line = 0; line < 50; ++line)
      for (std::size_t c = 0; c < 20; ++c) {
        const std::string part(c + 1, static_cast<char>('a' + (line + c) % 26));
        strips.Append(c, reinterpret_cast<const uint8_t*>(part.data()), part.size());
        expected[c] += part;
      }
    for (std::size_t c = 0; c < 20; ++c) {
      strips.Close(c);
      EXPECT_FALSE(strips.IsOpen(c));
      EXPECT_EQ(test::ReadBytes(dir.path() / (std::to_string(c) + ".raw")), expected[c]);
    }
  }
}

TEST(StripFiles, CreateFailureNamesThePath) {
  test::TempDir dir;
  TFolderStore store(dir.path());
  TStripFiles strips(store, 1);
  // A file where the strip's folder should be.
  test::WriteBytes(dir.path() / "taken", "");
  const std::string path = dir.folder() + "taken/0.raw";
  try {
    strips.Create(0, "taken/0.raw");
    FAIL() << "no error";
  } catch (const TFailure& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
  }
}

}  // namespace
}  // namespace ardentile
