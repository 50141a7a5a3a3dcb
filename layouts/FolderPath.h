#pragma once

#include <string>

namespace ardentile {

// The local path separator as text: folder texts always end in it.
inline constexpr char kSep = '/';

}  // namespace ardentile
