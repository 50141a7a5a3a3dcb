/*
 * Exercises CheckIiifId, which edits its argument in place and returns an empty string on
 * acceptance or a message on refusal, so both tests check result and text.
 */
#include "layouts/IiifId.h"

#include <gtest/gtest.h>

namespace ardentile {
namespace {

TEST(IiifIdTest, TakesAbsoluteWebAddressesAndDropsTheTrailingSlash) {
  struct {
    std::string given, kept;
  } const cases[] = {
      {"https://example.org/iiif/photo", "https://example.org/iiif/photo"},
      {"HTTP://example.org/x//", "HTTP://example.org/x"},
      {"http://localhost:8080", "http://localhost:8080"},
  };
  for (const auto& c : cases) {
    std::string text = c.given;
    EXPECT_EQ(CheckIiifId(text), "") << c.given;
    // Both slashes of "x//" go, while the capitals of "HTTP" stay as given.
    EXPECT_EQ(text, c.kept);
  }
}

TEST(IiifIdTest, RefusesWhatARequestCannotBeAppendedTo) {
  for (const std::string bad :
       {"", "images/photo", "ftp://example.org/x", "https://", "https:///x",
        " https://example.org/x", "https://example.org/x?y=1", "https://example.org/x#y",
        "https://example.org/a b", "https://example.org/\x7f"}) {
    std::string text = bad;
    EXPECT_NE(CheckIiifId(text).find("expected an absolute http:// or https:// address"),
              std::string::npos)
        << bad;
    // A refusal leaves the text untouched: the leading space, for one, is still there.
    EXPECT_EQ(text, bad);
  }
}

}  // namespace
}  // namespace ardentile
