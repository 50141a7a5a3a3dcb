#include "layouts/TileLayout.h"

#include <gtest/gtest.h>

#include "layouts/PyramidLayout.h"

namespace ardentile {
namespace {

// A job finds its pipeline by the layout's family: every layout is in exactly one.
TEST(TileLayoutTest, EveryLayoutIsFoundInExactlyOneFamily) {
  for (const TLayout* layout : Layouts()) {
    const TTileLayout* tiles = FindTileLayout(layout->Name());
    const TPyramidLayout* pixels = FindPyramidLayout(layout->Name());
    EXPECT_NE(tiles == nullptr, pixels == nullptr) << layout->Name();
    if (tiles != nullptr) {
      EXPECT_EQ(tiles, layout);
    }
  }
  EXPECT_EQ(FindTileLayout("dzi"), nullptr);
  EXPECT_EQ(FindTileLayout("no such layout"), nullptr);
  EXPECT_EQ(FindTileLayout("panojs"), &PanoJSLayout());
}

}  // namespace
}  // namespace ardentile
