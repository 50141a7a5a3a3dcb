#include <gtest/gtest.h>

#include "layouts/PyramidLayout.h"
#include "tests/PyramidTestSupport.h"

namespace ardentile {
namespace {

using Paths = std::vector<std::string>;

TPyramidPlan PlanFor(uint32_t width, uint32_t height, int version, const char* format = "jpeg",
                     const char* id = "") {
  TJobSettings settings;
  settings.IiifVersion = version;
  settings.Format = format;
  settings.IiifId = id;
  return FindPyramidLayout("iiif")->Plan(width, height, settings);
}

Paths PathsOf(const TPyramidPlan& plan, std::size_t level, uint32_t column, uint32_t row) {
  return FindPyramidLayout("iiif")->TilePaths(plan, plan.Levels[level], column, row);
}

// The requests a viewer builds: regions in full-resolution pixels, the size of the tile at its
// level, `full` once a level fits inside one tile.
TEST(IiifLayout, TileFilesAreTheRequestsAViewerMakes) {
  const TPyramidPlan v3 = PlanFor(1000, 800, 3);
  EXPECT_EQ(PathsOf(v3, 0, 1, 0), Paths{"512,0,488,512/488,512/0/default.jpg"});
  EXPECT_EQ(PathsOf(v3, 0, 0, 1), Paths{"0,512,512,288/512,288/0/default.jpg"});
  EXPECT_EQ(PathsOf(v3, 1, 0, 0), Paths{"full/500,400/0/default.jpg"});
  EXPECT_EQ(PathsOf(v3, 10, 0, 0), Paths{"full/1,1/0/default.jpg"});
  const TPyramidPlan v2 = PlanFor(1000, 800, 2);
  EXPECT_EQ(PathsOf(v2, 0, 1, 1), Paths{"512,512,488,288/488,/0/default.jpg"});
  EXPECT_EQ(PathsOf(v2, 1, 0, 0), Paths{"full/500,/0/default.jpg"});

  // Scale 4 of 3000 wide: each tile covers 2048 full-resolution pixels.
  const TPyramidPlan wide = PlanFor(3000, 600, 3);
  EXPECT_EQ(PathsOf(wide, 2, 1, 0), Paths{"2048,0,952,600/238,150/0/default.jpg"});

  // A small image: the full-size request and the listed size name the same picture.
  EXPECT_EQ(PathsOf(PlanFor(300, 200, 3), 0, 0, 0),
            (Paths{"full/max/0/default.jpg", "full/300,200/0/default.jpg"}));
  EXPECT_EQ(PathsOf(PlanFor(300, 200, 2), 0, 0, 0),
            (Paths{"full/full/0/default.jpg", "full/300,/0/default.jpg"}));
  // Exactly one tile wide: tiled, whole region, full size.
  EXPECT_EQ(PathsOf(PlanFor(512, 100, 3), 0, 0, 0), Paths{"full/max/0/default.jpg"});
  EXPECT_EQ(PathsOf(PlanFor(512, 100, 2), 0, 0, 0), Paths{"full/full/0/default.jpg"});
  EXPECT_EQ(PathsOf(PlanFor(512, 1000, 2), 0, 0, 1), Paths{"0,512,512,488/full/0/default.jpg"});
}

TEST(IiifLayout, InfoJsonForBothVersions) {
  const TPyramidLayout& layout = *FindPyramidLayout("iiif");
  test::TMemorySink v3;
  layout.Finish(PlanFor(1000, 800, 3, "jpeg", "https://example.org/iiif/photo"), v3);
  EXPECT_EQ(nlohmann::json::parse(v3.Files.at("info.json")), nlohmann::json::parse(R"({
    "@context": "http://iiif.io/api/image/3/context.json",
    "id": "https://example.org/iiif/photo", "type": "ImageService3",
    "protocol": "http://iiif.io/api/image", "profile": "level0",
    "width": 1000, "height": 800,
    "tiles": [{"width": 512, "height": 512,
               "scaleFactors": [1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024]}],
    "sizes": [{"width": 1, "height": 1}, {"width": 2, "height": 2}, {"width": 4, "height": 4},
              {"width": 8, "height": 7}, {"width": 16, "height": 13},
              {"width": 32, "height": 25}, {"width": 63, "height": 50},
              {"width": 125, "height": 100}, {"width": 250, "height": 200},
              {"width": 500, "height": 400}]})"));
  const auto data = test::ParseDataScript(v3.Files.at("ardentile-data.js"));
  EXPECT_EQ(data["layout"], "iiif");
  EXPECT_EQ(data["info"], nlohmann::json::parse(v3.Files.at("info.json")));

  test::TMemorySink v2;
  layout.Finish(PlanFor(300, 200, 2, "png"), v2);
  EXPECT_EQ(nlohmann::json::parse(v2.Files.at("info.json")), nlohmann::json::parse(R"({
    "@context": "http://iiif.io/api/image/2/context.json", "@id": ".",
    "protocol": "http://iiif.io/api/image",
    "profile": ["http://iiif.io/api/image/2/level0.json",
                {"formats": ["png"], "qualities": ["default"]}],
    "width": 300, "height": 200,
    "tiles": [{"width": 512, "height": 512, "scaleFactors": [1, 2, 4, 8, 16, 32, 64, 128, 256, 512]}],
    "preferredFormats": ["png"],
    "sizes": [{"width": 1, "height": 1}, {"width": 2, "height": 1}, {"width": 3, "height": 2},
              {"width": 5, "height": 4}, {"width": 10, "height": 7}, {"width": 19, "height": 13},
              {"width": 38, "height": 25}, {"width": 75, "height": 50},
              {"width": 150, "height": 100}, {"width": 300, "height": 200}]})"));
}

}  // namespace
}  // namespace ardentile
