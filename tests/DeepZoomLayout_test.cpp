/*
 * Checks the Deep Zoom tile names and the two XML descriptors against exact strings. The
 * descriptors go through a sink rooted at the temporary folder into memory, so the map's keys are
 * relative to that folder, while the tile root passed in carries the full path.
 */
#include "layouts/DeepZoomLayout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/MemorySink.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

TEST(DeepZoomLayout, NamesAndDescriptors) {
  test::TempDir dir;
  const std::string root = dir.folder() + "dzc_output_images/img_files/";
  std::filesystem::create_directories(root);
  EXPECT_EQ(DeepZoomTileName(root, 12, 3, 7), root + "12/3_7");

  test::TMemoryOutput output;
  const auto sink = output.RootedSink(dir.folder());
  WriteDeepZoomImage(*sink, 200, 1000, root);
  // The descriptor lands beside the tile folder, not in it: `img_files/` gives `img.xml`.
  EXPECT_EQ(output.files["dzc_output_images/img.xml"],
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Image TileSize=\"256\" Overlap=\"0\" "
            "Format=\"jpg\" ServerFormat=\"Default\" "
            "xmlns=\"http://schemas.microsoft.com/deepzoom/2009\"><Size Width=\"200\" "
            "Height=\"1000\" /></Image>\r\n");

  // MaxLevel follows from 200, not from the height: 2^8 = 256 is the first power of two that
  // covers 200, whereas 1000 would need level 10.
  WriteDeepZoomCollection(*sink, 200, 1000, 200, root);
  EXPECT_EQ(output.files["dzc_output.xml"],
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<Collection MaxLevel=\"8\" TileSize=\"200\" Format=\"jpg\" NextItemId=\"1\" "
            "ServerFormat=\"Default\" xmlns=\"http://schemas.microsoft.com/deepzoom/2009\">\r\n"
            "  <Items>\r\n"
            "    <I Id=\"0\" N=\"0\" Source=\"dzc_output_images/img.xml\">\r\n"
            "      <Size Width=\"200\" Height=\"1000\" />\r\n"
            "      <Viewport Width=\"1\" X=\"-0\" Y=\"-0\" />\r\n"
            "    </I>\r\n"
            "  </Items>\r\n"
            "</Collection>\r\n");
}

}  // namespace
}  // namespace ardentile
