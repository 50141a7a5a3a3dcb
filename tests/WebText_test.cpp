/*
 * Checks with one table that text is recognised as UTF-8 and that its displayable form is right.
 */
#include "layouts/WebText.h"

#include <gtest/gtest.h>

namespace ardentile {
namespace {

TEST(WebText, Utf8IsCheckedAndShownWithReplacementCharacters) {
  // Valid text must come back unchanged, which the first two rows show. In the others only the
  // offending bytes are replaced, so the three bytes of the surrogate become three replacement
  // characters, not one.
  const struct {
    const char* text;
    bool utf8;
    const char* shown;
  } cases[] = {
      {"photo", true, "photo"},
      {"caf\xC3\xA9 \xF0\x9F\x99\x82", true, "caf\xC3\xA9 \xF0\x9F\x99\x82"},
      {"bad\xFF", false, "bad\xEF\xBF\xBD"},
      {"Latin-1 caf\xE9", false, "Latin-1 caf\xEF\xBF\xBD"},
      // Cut short, overlong, a surrogate, past U+10FFFF: each byte shown as one U+FFFD.
      {"x\xC3", false, "x\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
    EXPECT_EQ(ShownUtf8(c.text), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace ardentile
