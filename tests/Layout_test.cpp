#include "layouts/Layout.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

#include "layouts/Layout.h"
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

}  // namespace
}  // namespace ardentile
