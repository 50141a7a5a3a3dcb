#pragma once

#include <string>

namespace ardentile {

// Checks an IIIF image id, the address tile requests are built on: absolute http or https,
// with a host, and nothing a request could not be appended to (a query, a fragment, blanks
// or control characters). A trailing slash would double the one every request adds, so it
// goes. Empty when the text is such an address, else what is expected.
std::string CheckIiifId(std::string& text);

}  // namespace ardentile
