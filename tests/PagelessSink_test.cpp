/*
 * Tests leaving out a layout's page at two levels. The first test writes made-up paths through the
 * sink into memory and looks at which ones arrive. The second runs the command-line program twice
 * for each layout, with its page and with --viewer none, into sibling folders. It then compares
 * the folders both ways: each bare file against its paged twin, and each extra paged file against
 * the kinds a page may bring.
 */
#include "layouts/PagelessSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layouts/Layout.h"
#include "tests/MemorySink.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test must come first: for a text shorter than end the unsigned subtraction would
  // wrap, and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(PagelessSink, DropsTheDataScriptsOfEveryPageAndPassesTheRestOn) {
  test::TMemoryOutput memory;
  TPagelessSink sink(memory.Sink());
  for (const char* path :
       {"ardentile-data.js", "img/ImageProperties.js", "ClientBin/GeneratedImages/dzc_output.js",
        "photo.dzi", "img/ImageProperties.xml", "photo_files/0/0_0.jpeg", "js/data.js"})
    sink.WriteText(path, "x");
  sink.Commit();
  std::vector<std::string> kept;
  for (const auto& [path, bytes] : memory.files) kept.push_back(path);
  EXPECT_TRUE(memory.committed);
  // Sorted by path, not in the order written. js/data.js stays, so a .js ending alone does not get
  // a file dropped.
  EXPECT_EQ(kept, (std::vector<std::string>{"img/ImageProperties.xml", "js/data.js", "photo.dzi",
                                            "photo_files/0/0_0.jpeg"}));
}

// Every layout's output without its page is its output with it, less the page, its viewer
// files and its data script; nothing else changes, byte for byte.
TEST(PagelessSink, EveryLayoutWritesItsTilesAndDescriptorsAloneWithoutItsPage) {
  test::TempDir dir;
  const fs::path input = dir.path() / "photo.tif";
  test::WriteTestTiff(input, 300, 200);
  for (const TLayout* layout : Layouts()) {
    const std::string name(layout->Name());
    SCOPED_TRACE(name);
    const fs::path with = dir.path() / (name + "-page"), without = dir.path() / name;
    const std::string cli = std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli " + input.string() +
                            " --layout " + name + " -o ";
    const std::string run = test::RunCommand(cli + with.string() + " 2>&1");
    ASSERT_TRUE(EndsWith(run, "\nexit 0")) << run;
    // Errors are discarded here so that the first line printed is the program's standard output.
    const std::string printed =
        test::RunCommand(cli + without.string() + " --viewer none 2>/dev/null");
    // The folder is what a job without a page shows.
    std::string shown = printed.substr(0, printed.find('\n'));
    if (EndsWith(shown, "/")) shown.pop_back();
    EXPECT_EQ(shown, without.string());
    const auto paged = test::FilesUnder(with), bare = test::FilesUnder(without);
    if (!layout->PageName().empty()) {
      EXPECT_TRUE(paged.count(layout->PageName()));
    }
    std::size_t tiles = 0;
    for (const auto& [path, bytes] : bare) {
      EXPECT_FALSE(EndsWith(path, ".html") || EndsWith(path, ".js") || EndsWith(path, ".css"))
          << path;
      // The job's record is checked for its page setting only, not compared with the paged run's.
      if (path == ".ardentile-job") {
        EXPECT_NE(bytes.find("page=none\n"), std::string::npos);
        continue;
      }
      ++tiles;
      const auto same = paged.find(path);
      EXPECT_TRUE(same != paged.end() && same->second == bytes) << path;
    }
    // Descriptors count here too. An empty folder would pass the loop above without a single
    // check.
    EXPECT_GT(tiles, 0u);
    for (const auto& [path, bytes] : paged)
      if (!bare.count(path)) {
        EXPECT_TRUE(EndsWith(path, ".html") || EndsWith(path, ".js") || EndsWith(path, ".css") ||
                    path.find("viewer/") != std::string::npos ||
                    path.find("images/") != std::string::npos)
            << path << " is not a page's file";
      }
  }
}

}  // namespace
}  // namespace ardentile
