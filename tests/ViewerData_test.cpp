#include "layouts/ViewerData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

using test::ReadBytes;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ViewerDataTest, ZoomifyScriptLiesBesideTheDescriptor) {
  TempDir temp;
  std::filesystem::create_directory(temp.path() / "img");
  WriteZoomifyViewerData(temp.folder() + "img/", 513, 513, 256, 256);
  const std::string script = ReadBytes(temp.path() / "img" / "ImageProperties.js");
  EXPECT_THAT(
      script,
      HasSubstr("var ArdentileViewerData = {\"layout\": \"zoomify\", \"width\": 513, "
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
  TempDir temp;
  const auto files =
      temp.path() / "ClientBin" / "GeneratedImages" / "dzc_output_images" / "img_files";
  std::filesystem::create_directories(files);
  WriteDeepZoomViewerData(files.string() + "/", 200, 1000, 200, 256);
  const std::string script =
      ReadBytes(temp.path() / "ClientBin" / "GeneratedImages" / "dzc_output.js");
  EXPECT_THAT(script, HasSubstr("{\"layout\": \"deepzoom\", \"width\": 200, \"height\": 1000, "
                                "\"tileWidth\": 200, \"tileHeight\": 256, \"levels\": [\r\n"
                                "  {\"width\": 1, \"height\": 1, \"columns\": 1, \"rows\": 1, "
                                "\"lastColumnWidth\": 1, \"lastRowHeight\": 1},\r\n"
                                "  {\"width\": 1, \"height\": 1, \"columns\": 1, \"rows\": 1, "
                                "\"lastColumnWidth\": 1, \"lastRowHeight\": 1},\r\n"
                                "  {\"width\": 1, \"height\": 3, "));
  EXPECT_THAT(script, HasSubstr("  {\"width\": 200, \"height\": 1000, \"columns\": 1, \"rows\": 4, "
                                "\"lastColumnWidth\": 200, \"lastRowHeight\": 232}\r\n]};\r\n"));
}

TEST(ViewerDataTest, MissingFolderFails) {
  TempDir temp;
  EXPECT_THROW(WriteZoomifyViewerData(temp.folder() + "absent/", 10, 10, 10, 10),
               std::runtime_error);
  EXPECT_THROW(WriteDeepZoomViewerData(temp.folder() + "absent/a/b/", 10, 10, 10, 10),
               std::runtime_error);
}

}  // namespace
}  // namespace ardentile
