#pragma once

#include <string>
#include <string_view>

namespace ardentile {

// The text as a JSON string with its quotes; safe inside a script element too ("</" and the
// line separators U+2028/U+2029 are escaped).
std::string JsonString(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF): a page can carry only such a name as it is.
bool IsUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence the text starts with; 0 when it starts with
// none (or is empty).
std::size_t Utf8Length(std::string_view text);

// The text with each byte that is not part of well-formed UTF-8 shown as U+FFFD, as a browser
// decoding the page would: for names shown to a reader.
std::string ShownUtf8(std::string_view text);

// One path segment of a URL: every byte but unreserved characters percent-encoded.
std::string UrlSegment(std::string_view text);

// The script the pages load from file://, where they cannot fetch a descriptor:
// `window.ArdentileData = <json>;` and a line end.
std::string DataScript(std::string_view json);

inline constexpr const char* kDataScriptName = "ardentile-data.js";

}  // namespace ardentile
