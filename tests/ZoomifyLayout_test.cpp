/*
 * Pins where Zoomify tiles go and the exact bytes of the image's properties file. A tile's group
 * folder follows from its running index, counted through the level table from the smallest level
 * up.
 */
#include "layouts/ZoomifyLayout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/MemorySink.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

TEST(TileGroupPath, FollowsTheTileIndexOverTheWholePyramid) {
  test::TempDir dir;
  TLevelTable table;
  FillLevelTable(table, 6, 10000, 5000, 256);
  const std::string root = dir.folder();
  // Levels 0 to 4 hold 74 tiles and level 5 holds 200, with 256 tiles to a group. Tile 5-19-9 has
  // index 74 + 199 = 273, group 1; the last tile has index 1073, group 4.
  const struct {
    uint32_t level, x, y;
    const char* group;
  } cases[] = {{5, 0, 0, "TileGroup0"},
               {5, 19, 9, "TileGroup1"},
               {6, 0, 0, "TileGroup1"},
               {6, 39, 19, "TileGroup4"},
               {0, 0, 0, "TileGroup0"}};
  for (const auto& c : cases) {
    const std::string name = ZoomifyTileName(root, c.level, c.x, c.y, table);
    EXPECT_EQ(name, root + c.group + "/" + std::to_string(c.level) + "-" + std::to_string(c.x) +
                        "-" + std::to_string(c.y));
  }
}

TEST(TileGroupPath, TilesBeyondTheTableUseItsColumns) {
  // 513 x 513: the table has one tile at level 0 while the builder writes 2 x 2 there.
  test::TempDir dir;
  TLevelTable table;
  FillLevelTable(table, 1, 513, 513, 256);
  EXPECT_EQ(SumTileCounts(table, 1), 10u);
  // With the table's single column, tile 2, 2 gets index 2 * 1 + 2 = 4, still in group 0.
  EXPECT_EQ(TileGroupPath(dir.folder(), 0, 2, 2, table), dir.folder() + "TileGroup0/");
}

TEST(WriteImageProperties, WritesOneLineWithCrLf) {
  test::TMemoryOutput output;
  // The sink's root is cut from the folder given, so the file is kept under img/.
  WriteImageProperties(*output.RootedSink("/out/"), 10000, 5000, 1074, 256, "/out/img/");
  EXPECT_EQ(output.files["img/ImageProperties.xml"],
            "<IMAGE_PROPERTIES WIDTH=\"10000\" HEIGHT=\"5000\" NUMTILES=\"1074\" NUMIMAGES=\"1\" "
            "VERSION=\"1.8\" TILESIZE=\"256\" />\r\n");
}

}  // namespace
}  // namespace ardentile
