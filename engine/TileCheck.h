#pragma once

#include <string>
#include <string_view>

#include "layouts/OutputStore.h"

namespace ardentile {

// Whether the file at path is a tile of the format (jpeg, png, webp) that was written to its
// end: a regular file that starts with the format's signature and ends where the format says
// it ends. Tiles are not synced before a state counts them, so a power loss can leave one
// cut short under its final name; this finds that without decoding it.
bool LooksLikeWholeTile(const std::string& path, std::string_view format);
// The same for the file at path in the store.
bool LooksLikeWholeTile(const TOutputStore& store, const std::string& path,
                        std::string_view format);

}  // namespace ardentile
