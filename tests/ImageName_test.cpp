// The name an input gives its image's files: never one that points at a folder or climbs.
#include "layouts/ImageName.h"

#include <gtest/gtest.h>

namespace ardentile {
namespace {

TEST(ImageNameOf, DropsTheExtensionOnlyWhereANameOfItsOwnIsLeft) {
  const struct {
    const char* input;
    const char* name;
    bool asTheInput;
  } cases[] = {
      {"/in/photo.tif", "photo", false},
      {"/in/photo.tiff", "photo", false},
      {"/in/a.b.png", "a.b", false},
      {"/in/a.", "a", false},
      {"/in/scan", "scan", true},
      {"/in/.scan", ".scan", true},
      // "." and ".." would be the folder itself and its parent.
      {"/in/..png", "..png", true},
      {"/in/...png", "...png", true},
      {"/in/...", "...", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageNameOf(c.input), c.name) << c.input;
    EXPECT_EQ(NamedAsTheInput(c.input), c.asTheInput) << c.input;
  }
}

}  // namespace
}  // namespace ardentile
