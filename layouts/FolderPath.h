#pragma once

#include <string>

namespace ardentile {

// The local path separator as text: folder texts always end in it.
inline constexpr char kSep = '/';

// Creates the folder (one level) when it does not exist; throws with the system's reason
// when it cannot be made.
void EnsureFolder(const std::string& folder);

// Creates the folder and every missing folder above it; throws on failure.
void EnsureFolderChain(const std::string& folder);

}  // namespace ardentile
