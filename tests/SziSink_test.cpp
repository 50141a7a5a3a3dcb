#include "layouts/SziSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// The entries of a zip, sorted; the listing's failure when unzip cannot read it.
std::vector<std::string> Entries(const fs::path& zip) {
  std::istringstream listing(test::RunCommand("unzip -Z1 '" + zip.string() + "' 2>&1"));
  std::vector<std::string> names;
  for (std::string line; std::getline(listing, line);)
    if (!line.empty() && !line.starts_with("exit ")) names.push_back(line);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SziSink, EveryEntryGoesIntoTheFolderOfTheImage) {
  test::TempDir dir;
  {
    TSziSink sink(dir.path() / "slide.szi", SziName(dir.path() / "slide/"), true);
    sink.WriteText("slide.dzi", "<Image/>");
    sink.WriteText("slide_files/0/0_0.jpeg", "tile");
    sink.Commit();
  }
  EXPECT_EQ(Entries(dir.path() / "slide.szi"),
            (std::vector<std::string>{"slide/slide.dzi", "slide/slide_files/0/0_0.jpeg"}));
}

// libvips writes .szi files that slide servers read: the same names, and as many, on shapes
// of one tile, of one wide row and of one tall column (vips' own metadata files aside).
TEST(SziSink, TheTreeHoldsTheNamesLibvipsWrites) {
  if (test::RunCommand("vips --version >/dev/null 2>&1").find("exit 0") == std::string::npos)
    GTEST_SKIP() << "vips is not installed (Debian: libvips-tools)";
  test::TempDir dir;
  for (const auto& [width, height] : {std::pair{1, 1}, {3001, 190}, {257, 4097}}) {
    const std::string shape = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(shape);
    const fs::path input = dir.path() / (shape + ".tif");
    test::WriteTestTiff(input, width, height);
    const fs::path theirs = dir.path() / ("vips-" + shape + ".szi");
    const fs::path ours = dir.path() / "ours" / ("vips-" + shape + ".szi");
    ASSERT_NE(test::RunCommand("vips dzsave '" + input.string() + "' '" + theirs.string() + "'")
                  .find("exit 0"),
              std::string::npos);
    const std::string run =
        test::RunCommand(std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli '" + input.string() +
                         "' -o '" + ours.string() + "' 2>&1");
    ASSERT_NE(run.find("\nexit 0"), std::string::npos) << run;
    std::vector<std::string> expected = Entries(theirs);
    std::erase_if(expected,
                  [](const std::string& name) { return name.ends_with("properties.xml"); });
    ASSERT_GT(expected.size(), 1u);
    EXPECT_EQ(Entries(ours), expected);
  }
}

}  // namespace
}  // namespace ardentile
