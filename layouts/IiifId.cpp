#include "layouts/IiifId.h"

#include <algorithm>
#include <cctype>

namespace ardentile {

std::string CheckIiifId(std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t scheme = lower.rfind("http://", 0) == 0    ? 7
                             : lower.rfind("https://", 0) == 0 ? 8
                                                               : 0;
  const bool plain = std::none_of(text.begin(), text.end(), [](unsigned char c) {
    return c <= ' ' || c == 0x7F || c == '?' || c == '#';
  });
  if (scheme == 0 || !plain || text.size() == scheme || text[scheme] == '/')
    return "expected an absolute http:// or https:// address without query, fragment or "
           "blanks, such as https://example.org/iiif/photo; got \"" +
           text + "\"";
  while (text.back() == '/') text.pop_back();
  return {};
}

}  // namespace ardentile
