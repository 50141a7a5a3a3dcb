/*
 * Checks the script text that the two viewer-data writers put beside a Zoomify or Deep Zoom
 * picture, comparing exact fragments so that field order, commas and CRLF line ends count too. The
 * writers go through a sink rooted at /out/ into an in-memory output, so the keys of `files` are
 * paths relative to that root. The last test makes chosen names fail and tries a path outside the
 * root.
 */
#include "layouts/ViewerData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "tests/MemorySink.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ViewerDataTest, ZoomifyScriptLiesBesideTheDescriptor) {
  test::TMemoryOutput output;
  // Both sides are one pixel over two tiles: 513 - 2 x 256 leaves a last column of 1, and half of
  // 513, rounded up, is 257, again one pixel over a tile.
  WriteZoomifyViewerData(*output.RootedSink("/out/"), "/out/img/", "O'Brien </script>", 513, 513,
                         256, 256);
  const std::string script = output.files["img/ImageProperties.js"];
  // An unescaped `</script>` would end the script element if this text stood inside an HTML page.
  EXPECT_THAT(
      script,
      HasSubstr("var ArdentileViewerData = {\"layout\": \"zoomify\", \"name\": \"O'Brien "
                "<\\/script>\", \"width\": 513, "
                "\"height\": 513, \"tileWidth\": 256, \"tileHeight\": 256, \"levels\": [\r\n"));
  // Level 0 is what the builder wrote, 2 x 2 tiles, grouped by the table's single column.
  EXPECT_THAT(script, HasSubstr("  {\"width\": 257, \"height\": 257, \"columns\": 2, \"rows\": 2, "
                                "\"lastColumnWidth\": 1, \"lastRowHeight\": 1, \"groupBase\": 0, "
                                "\"groupColumns\": 1},\r\n"));
  EXPECT_THAT(script, HasSubstr("  {\"width\": 513, \"height\": 513, \"columns\": 3, \"rows\": 3, "
                                "\"lastColumnWidth\": 1, \"lastRowHeight\": 1, \"groupBase\": 1, "
                                "\"groupColumns\": 3}\r\n]};\r\n"));
}

TEST(ViewerDataTest, DeepZoomScriptLiesBesideTheCollection) {
  test::TMemoryOutput output;
  // The script lands two folders above the tile folder. A lone \xE9 is not valid UTF-8, so U+FFFD
  // (EF BF BD) takes its place.
  WriteDeepZoomViewerData(*output.RootedSink("/out/"),
                          "/out/ClientBin/GeneratedImages/dzc_output_images/img_files/", "caf\xE9",
                          200, 1000, 200, 256);
  const std::string script = output.files["ClientBin/GeneratedImages/dzc_output.js"];
  // Here sizes round down but stay at least 1: 1000 / 1024 and 1000 / 512 both give 1, 1000 / 256
  // gives 3.
  EXPECT_THAT(script, HasSubstr("{\"layout\": \"deepzoom\", \"name\": \"caf\xEF\xBF\xBD\", "
                                "\"width\": 200, \"height\": 1000, "
                                "\"tileWidth\": 200, \"tileHeight\": 256, \"levels\": [\r\n"
                                "  {\"width\": 1, \"height\": 1, \"columns\": 1, \"rows\": 1, "
                                "\"lastColumnWidth\": 1, \"lastRowHeight\": 1},\r\n"
                                "  {\"width\": 1, \"height\": 1, \"columns\": 1, \"rows\": 1, "
                                "\"lastColumnWidth\": 1, \"lastRowHeight\": 1},\r\n"
                                "  {\"width\": 1, \"height\": 3, "));
  // Three full rows take 768 lines, leaving 232 for the fourth.
  EXPECT_THAT(script, HasSubstr("  {\"width\": 200, \"height\": 1000, \"columns\": 1, \"rows\": 4, "
                                "\"lastColumnWidth\": 200, \"lastRowHeight\": 232}\r\n]};\r\n"));
}

TEST(ViewerDataTest, RefusedNameFails) {
  test::TMemoryOutput output;
  output.FailOn("absent/ImageProperties.js");
  output.FailOn("absent/dzc_output.js");
  EXPECT_THROW(
      WriteZoomifyViewerData(*output.RootedSink("/out/"), "/out/absent/", "a", 10, 10, 10, 10),
      std::runtime_error);
  EXPECT_THROW(
      WriteDeepZoomViewerData(*output.RootedSink("/out/"), "/out/absent/a/b/", "a", 10, 10, 10, 10),
      std::runtime_error);
  // A path that climbs out of the output is never written.
  EXPECT_THROW(WriteDeepZoomViewerData(*output.RootedSink("/out/"), "/out/a/", "a", 10, 10, 10, 10),
               std::logic_error);
  EXPECT_TRUE(output.files.empty());
}

}  // namespace
}  // namespace ardentile
