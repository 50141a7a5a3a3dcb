/*
 * Exercises the `dzi` layout without cutting an image: settings and a size go into Plan, Finish
 * writes the descriptor and the page's data script to a memory sink, and the tests compare these
 * and the tile paths with what the size implies. Plan comes first, as Finish, TilePaths and
 * TilesAt work from its result. Levels are stored largest first, so a level's index in the plan
 * need not equal the number in its folder name.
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
  settings.LayoutValues["overlap"] = "2";
  const TPixelLayout& layout = *FindPixelLayout("dzi");
  const TPyramidPlan plan = layout.Plan(700, 300, settings);
  test::TMemorySink sink;
  layout.Finish(plan, sink);

  EXPECT_EQ(sink.Files.at("my photo.dzi"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"webp\" "
            "Overlap=\"2\" TileSize=\"254\">\n"
            "<Size Width=\"700\" Height=\"300\"/>\n"
            "</Image>\n");
  const auto data = test::ParseDataScript(sink.Files.at("ardentile-data.js"));
  // The whole object is compared, so an extra key such as `name` or `minLevel` would fail here.
  // The space is percent-encoded in addresses but stays plain in file names.
  EXPECT_EQ(data, nlohmann::json::parse(R"({"layout":"dzi","dzi":"my%20photo.dzi",
      "Image":{"xmlns":"http://schemas.microsoft.com/deepzoom/2008","Url":"my%20photo_files/",
      "Format":"webp","Overlap":"2","TileSize":"254","Size":{"Width":"700","Height":"300"}}})"));

  // 2^10 = 1024 is the first power of two to cover 700, so full resolution is level 10. At 254
  // pixels a tile it has 3 columns and 2 rows, making 2_1 the bottom right tile.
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
  const TPixelLayout& layout = *FindPixelLayout("dzi");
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

// A shallower pyramid keeps the levels' Deep Zoom numbers, which every DZI reader works out
// from the size alone: the full resolution stays level 10 of a 700-pixel image. The page is
// told the smallest, so that its viewer asks for none below it.
TEST(DziLayout, DepthDropsTheSmallestLevelsAndKeepsTheirNumbers) {
  const struct {
    const char* depth;
    // Halving 700 x 500 gives 350 x 250 at level 9 and 175 x 125 at level 8, the first to fit one
    // 254-pixel tile, so `onetile` stops there.
    std::vector<int> numbers;
  } cases[] = {
      {"onepixel", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"onetile", {10, 9, 8}},
      {"one", {10}},
  };
  const TPixelLayout& layout = *FindPixelLayout("dzi");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    TJobSettings settings;
    settings.Input = "/in/rose.tif";
    // The full pyramid is tested as the default, with `depth` left unset.
    if (std::string(c.depth) != "onepixel") settings.LayoutValues["depth"] = c.depth;
    const TPyramidPlan plan = layout.Plan(700, 500, settings);
    std::vector<int> numbers;
    for (const TLevelPlan& level : plan.Levels) numbers.push_back(level.Number);
    EXPECT_EQ(numbers, c.numbers);
    test::TMemorySink sink;
    layout.Finish(plan, sink);
    const auto data = test::ParseDataScript(sink.Files.at("ardentile-data.js"));
    // A missing `minLevel` reads as 0, which matches the full pyramid's last level.
    EXPECT_EQ(data.value("minLevel", 0), c.numbers.back());
    const auto found = [&](const std::string& path) {
      std::vector<uint32_t> levels;
      // The callback gets the index into plan.Levels, not the level number: level 10 is reported
      // as 0.
      layout.TilesAt(plan, path, [&](uint32_t k, uint32_t, uint32_t) { levels.push_back(k); });
      return levels;
    };
    EXPECT_EQ(found("rose_files/10/0_0.jpg"), std::vector<uint32_t>{0});
    const auto last = static_cast<uint32_t>(plan.Levels.size() - 1);
    EXPECT_EQ(found("rose_files/" + std::to_string(plan.Levels.back().Number) + "/0_0.jpg"),
              std::vector<uint32_t>{last});
    // One below the smallest level kept: 7 for `onetile`, 9 for `one`, and -1 for the full
    // pyramid, so no tile may be found.
    EXPECT_TRUE(
        found("rose_files/" + std::to_string(plan.Levels.back().Number - 1) + "/0_0.jpg").empty());
  }
}

}  // namespace
}  // namespace ardentile
