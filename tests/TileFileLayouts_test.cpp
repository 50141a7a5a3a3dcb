#include "layouts/TileFileLayouts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "layouts/Layout.h"

namespace ardentile {
namespace {

// A job finds its level source by the layout's level origin; the command line finds the
// layouts built from pixels whatever the case of their names.
TEST(TileFileLayoutsTest, EveryLayoutIsFoundByItsNameAndOrigin) {
  for (const TLayout* layout : Layouts()) {
    EXPECT_EQ(FindLayout(layout->Name()), layout);
    const bool pixels = layout->LevelOrigin() == TLevelOrigin::Pixels;
    std::string upper(layout->Name());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindPixelLayout(upper), pixels ? layout : nullptr) << layout->Name();
  }
  EXPECT_EQ(FindLayout("no such layout"), nullptr);
  EXPECT_EQ(FindLayout("panojs"), &PanoJSLayout());
}

}  // namespace
}  // namespace ardentile
