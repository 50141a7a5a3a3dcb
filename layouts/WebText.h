#pragma once

#include <string>
#include <string_view>

namespace ardentile {

// The text as a JSON string with its quotes; safe inside a script element too ("</" and the
// line separators U+2028/U+2029 are escaped).
std::string JsonString(std::string_view text);

// One path segment of a URL: every byte but unreserved characters percent-encoded.
std::string UrlSegment(std::string_view text);

// The script the pages load from file://, where they cannot fetch a descriptor:
// `window.ArdentileData = <json>;` and a line end.
std::string DataScript(std::string_view json);

inline constexpr const char* kDataScriptName = "ardentile-data.js";

}  // namespace ardentile
