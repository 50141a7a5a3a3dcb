/*
 * Runs the pixel layout registered as "dzi" from settings to plan to finished files, held in a
 * memory sink. The tests compare the descriptor, the data script read by the page and the tile
 * paths, including how an input name with a space or an undecodable byte is carried into each of
 * them.
 */
#include <gtest/gtest.h>

#include "layouts/Layout.h"
#include "tests/PyramidTestSupport.h"

namespace ardentile {
namespace {

TEST(DziLayout, DescriptorDataAndTileNames) {
  TJobSettings settings;
  settings.Input = "/in/my photo.tif";
  settings.Format = "webp";
  settings.Overlap = 2;
  const TLayout& layout = *FindPixelLayout("dzi");
  const TPyramidPlan plan = layout.Plan(700, 300, settings);
  test::TMemorySink sink;
  layout.Finish(plan, sink);

  EXPECT_EQ(sink.Files.at("my photo.dzi"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"webp\" "
            "Overlap=\"2\" TileSize=\"254\">\n"
            "<Size Width=\"700\" Height=\"300\"/>\n"
            "</Image>\n");
  // The file on disk keeps the space in its name, while the addresses in the script are
  // percent-encoded. Numbers stay strings here, and this valid name adds no "name" entry.
  const auto data = test::ParseDataScript(sink.Files.at("ardentile-data.js"));
  EXPECT_EQ(data, nlohmann::json::parse(R"({"layout":"dzi","dzi":"my%20photo.dzi",
      "Image":{"xmlns":"http://schemas.microsoft.com/deepzoom/2008","Url":"my%20photo_files/",
      "Format":"webp","Overlap":"2","TileSize":"254","Size":{"Width":"700","Height":"300"}}})"));

  // Levels[0] is the full size, numbered 10 because 512 < 700 <= 1024; the last level is number 0.
  // With tiles of 254, 700 x 300 takes 3 columns and 2 rows, so column 2, row 1 is the bottom
  // right tile.
  EXPECT_EQ(layout.TilePaths(plan, plan.Levels[0], 2, 1),
            std::vector<std::string>{"my photo_files/10/2_1.webp"});
  EXPECT_EQ(layout.TilePaths(plan, plan.Levels.back(), 0, 0),
            std::vector<std::string>{"my photo_files/0/0_0.webp"});
  EXPECT_EQ(layout.PageName(), "index.html");
  EXPECT_EQ(layout.AssetArchive(), "dzi.z");
}

TEST(DziLayout, NameThatIsNotUtf8IsGivenToThePage) {
  TJobSettings settings;
  settings.Input = "/in/bad\xFF.tif";
  const TLayout& layout = *FindPixelLayout("dzi");
  const TPyramidPlan plan = layout.Plan(70, 30, settings);
  test::TMemorySink sink;
  layout.Finish(plan, sink);
  EXPECT_EQ(sink.Files.count("bad\xFF.dzi"), 1u);
  // The address byte by byte; the title with U+FFFD, as the page cannot decode it from there.
  const auto data = test::ParseDataScript(sink.Files.at("ardentile-data.js"));
  EXPECT_EQ(data.at("dzi"), "bad%FF.dzi");
  EXPECT_EQ(data.at("Image").at("Url"), "bad%FF_files/");
  EXPECT_EQ(data.at("name"), "bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ardentile
