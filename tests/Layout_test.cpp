#include "layouts/Layout.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

#include "layouts/Layout.h"
#include "layouts/PyramidPlan.h"
#include "layouts/TileFileLayouts.h"

namespace ardentile {
namespace {

// The job, the record of its files and the page to open all find a layout through the one
// list: a name or a window choice that two layouts claim would send them to different ones.
TEST(Layout, EveryNameAndWindowChoiceHasOneLayout) {
  std::set<std::string_view> names;
  std::set<TViewerLayout> choices;
  for (const TLayout* layout : Layouts()) {
    EXPECT_TRUE(names.insert(layout->Name()).second) << layout->Name();
    EXPECT_EQ(FindLayout(layout->Name()), layout);
    // The window offers the layouts cut from tiles, and only those.
    EXPECT_EQ(layout->Choice().has_value(), layout->LevelOrigin() == TLevelOrigin::Tiles)
        << layout->Name();
    if (const std::optional<TViewerLayout> choice = layout->Choice()) {
      EXPECT_TRUE(choices.insert(*choice).second) << layout->Name();
      EXPECT_EQ(&FindLayout(*choice), layout);
    } else {
      EXPECT_EQ(FindPixelLayout(layout->Name()), layout);
    }
  }
  EXPECT_EQ(choices.size(), 4u);
  EXPECT_EQ(FindLayout("Deepzoom"), nullptr);
}

// A window job becomes PanoJS or bare tiles by the choice made while its tiles were cut;
// the others stay what they were.
TEST(Layout, OnlyPanoJSAndNoneTurnIntoEachOther) {
  const TViewerLayout all[] = {TViewerLayout::PanoJS, TViewerLayout::Zoomify,
                               TViewerLayout::DeepZoom, TViewerLayout::None};
  for (const TViewerLayout started : all)
    for (const TViewerLayout now : all) {
      const TTileFileLayout& layout = FindLayout(started);
      const bool shared = started == TViewerLayout::PanoJS || started == TViewerLayout::None;
      const TViewerLayout expected = !shared                        ? started
                                     : now == TViewerLayout::PanoJS ? TViewerLayout::PanoJS
                                                                    : TViewerLayout::None;
      EXPECT_EQ(layout.AfterCut(now).Choice(), expected);
    }
}

// What each layout takes: the window's box sizes, 256 whatever is asked for Zoomify and Deep
// Zoom, what the viewers of the others read; and defaults it takes itself.
TEST(Layout, EachLayoutDeclaresItsLimitsAndTakesItsDefaults) {
  const struct {
    const char* name;
    std::vector<uint32_t> taken, refused;
    bool overrides;
    int minQuality;
    uint32_t maxOverlap;
  } cases[] = {
      {"panojs", {128, 256, 512, 1024}, {0, 64, 255, 300, 2048}, false, 5, 0},
      {"none", {128, 256, 512, 1024}, {0, 64, 255, 300, 2048}, false, 5, 0},
      {"zoomify", {256}, {128, 512}, true, 5, 0},
      {"deepzoom", {256}, {128, 512}, true, 5, 0},
      {"dzi", {16, 254, 300, 4096}, {0, 15, 4097}, false, 1, 8},
      {"iiif", {16, 512, 4096}, {0, 15, 4097}, false, 1, 0},
      {"xyz", {256}, {0, 128, 512}, false, 1, 0},
      {"google", {16, 256, 4096}, {0, 15, 4097}, false, 1, 0},
  };
  ASSERT_EQ(std::size(cases), Layouts().size());
  for (const auto& c : cases) {
    const TLayoutLimits limits = FindLayout(c.name)->Limits();
    for (const uint32_t size : c.taken) EXPECT_TRUE(limits.TakesTileSize(size)) << c.name << size;
    for (const uint32_t size : c.refused)
      EXPECT_FALSE(limits.TakesTileSize(size)) << c.name << size;
    EXPECT_EQ(limits.OverridesTileSize, c.overrides) << c.name;
    EXPECT_EQ(limits.MinQuality, c.minQuality) << c.name;
    EXPECT_EQ(limits.MaxQuality, 100) << c.name;
    const std::optional<TLayoutOwnOption> overlap = FindLayout(c.name)->OwnOption("overlap");
    EXPECT_EQ(overlap ? overlap->Most : 0u, c.maxOverlap) << c.name;
    EXPECT_TRUE(limits.TakesTileSize(limits.DefaultTileSize)) << c.name;
    // Every option a layout declares takes its own default.
    for (const TLayoutOwnOption& option : FindLayout(c.name)->OwnOptions())
      EXPECT_TRUE(option.Default.empty() || option.Takes(option.Default)) << c.name << option.Name;
    // Every output can be a zip.
    EXPECT_TRUE(limits.Takes(TLayoutOption::Container)) << c.name;
  }
}

// One name is one file: in a folder a second tile of the same name would replace the first,
// in an archive it would be a second entry of that name. Thin shapes, and remainders a pixel
// wide at the bottom right, are where rounding up makes levels meet.
TEST(Layout, NoTwoTilesOfAJobShareAName) {
  const std::pair<uint32_t, uint32_t> shapes[] = {{1, 3000}, {3000, 1}, {3, 5000},  {1025, 1025},
                                                  {1, 1},    {2, 2},    {257, 4097}};
  for (const TPixelLayout* layout : PixelLayouts()) {
    // Each of the layout's words and flags on its own, besides its defaults.
    std::vector<TJobSettings> variants(1);
    for (const TLayoutOwnOption& option : layout->OwnOptions())
      for (const std::string& value : option.Flag() ? std::vector<std::string>{"1"} : option.Values)
        variants.emplace_back().LayoutValues[option.Name] = value;
    for (TJobSettings& settings : variants)
      for (const uint32_t tile : {0u, 16u}) {
        if (tile != 0 && !layout->Limits().TakesTileSize(tile)) continue;
        settings.TileSize = tile;
        for (const auto& [width, height] : shapes) {
          const TPyramidPlan plan = layout->Plan(width, height, settings);
          std::set<std::string> names;
          const auto add = [&](const std::vector<std::string>& paths) {
            for (const std::string& path : paths)
              EXPECT_TRUE(names.insert(path).second)
                  << layout->Name() << " " << width << "x" << height << " tile " << plan.TileSize
                  << " "
                  << (settings.LayoutValues.empty() ? ""
                                                    : settings.LayoutValues.begin()->first + "=" +
                                                          settings.LayoutValues.begin()->second)
                  << ": " << path;
          };
          for (const TLevelPlan& level : plan.Levels)
            for (uint32_t row = 0; row < level.Rows; ++row)
              for (uint32_t column = 0; column < level.Columns; ++column)
                if (level.Index >= plan.WrittenFrom && TouchesImage(plan, level, column, row))
                  add(layout->TilePaths(plan, level, column, row));
          add(layout->WholePaths(plan));
        }
      }
  }
}

}  // namespace
}  // namespace ardentile
