#pragma once

#include <string>
#include <string_view>

#include "layouts/OutputStore.h"

namespace ardentile {

// Whether the file at path is a regular file and a tile of the named format that the format
// finds written to its end (TTileFormat::LooksWhole).
bool LooksLikeWholeTile(const std::string& path, std::string_view format);
// The same for the file at path in the store.
bool LooksLikeWholeTile(const TOutputStore& store, const std::string& path,
                        std::string_view format);

}  // namespace ardentile
