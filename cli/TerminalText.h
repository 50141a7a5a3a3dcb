#pragma once

#include <string>
#include <string_view>

namespace ardentile {

// The text as the command line may print it: a file name can hold any byte but '/' and NUL,
// and a control byte printed raw is a command to the terminal (an escape sequence can move
// the cursor, rewrite what was shown or retitle the window). Control bytes (C0, DEL, and C1
// as UTF-8 or as a lone byte) and bytes that are not part of well-formed UTF-8 are shown as
// \xNN; everything else, other scripts included, is left as it is.
std::string TerminalText(std::string_view text);

}  // namespace ardentile
