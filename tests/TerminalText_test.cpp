// What the command line prints of a name: never a byte the terminal takes as a command.
#include "cli/TerminalText.h"

#include <gtest/gtest.h>

namespace ardentile {
namespace {

TEST(TerminalText, ShowsControlAndMalformedBytesAsEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/in/photo.tif", "/in/photo.tif"},
      {"\x1b]0;owned\x07.tif", "\\x1B]0;owned\\x07.tif"},
      {"a\nb\tc\rd", "a\\x0Ab\\x09c\\x0Dd"},
      {std::string("nul\0.tif", 8), "nul\\x00.tif"},
      {"del\x7f", "del\\x7F"},
      // C1's CSI, as UTF-8 and as a lone byte, which 8-bit terminals obey.
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},
      {"\x9B"
       "2J",
       "\\x9B2J"},
      // A Latin-1 name is shown byte for byte; other scripts as they are.
      {"caf\xE9.tif", "caf\\xE9.tif"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xC2\xA0.tif",
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xC2\xA0.tif"},
      {"\xE6\x97", "\\xE6\\x97"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace ardentile
