#include "layouts/Layout.h"

#include <gtest/gtest.h>

#include <set>

#include "layouts/PyramidLayout.h"
#include "layouts/TileLayout.h"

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
    EXPECT_EQ(layout->Choice().has_value(), layout->Pipeline() == TLayoutPipeline::Tiles)
        << layout->Name();
    if (const std::optional<TViewerLayout> choice = layout->Choice()) {
      EXPECT_TRUE(choices.insert(*choice).second) << layout->Name();
      EXPECT_EQ(&FindLayout(*choice), layout);
    } else {
      EXPECT_EQ(FindPyramidLayout(layout->Name()), layout);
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
      const auto& layout = static_cast<const TTileLayout&>(FindLayout(started));
      const bool shared = started == TViewerLayout::PanoJS || started == TViewerLayout::None;
      const TViewerLayout expected = !shared                        ? started
                                     : now == TViewerLayout::PanoJS ? TViewerLayout::PanoJS
                                                                    : TViewerLayout::None;
      EXPECT_EQ(layout.AfterCut(now).Choice(), expected);
    }
}

}  // namespace
}  // namespace ardentile
