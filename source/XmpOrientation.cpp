#include "source/XmpOrientation.h"

#include <algorithm>
#include <string_view>

namespace ardentile {

namespace {

bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && Space(text[at])) ++at;
  return at;
}

// The orientation written right after the property's name, at `at`; 0 for none.
int ValueAfterName(std::string_view text, std::size_t at) {
  at = SkipSpace(text, at);
  if (at >= text.size()) return 0;
  char close = '<';
  if (text[at] == '=') {
    at = SkipSpace(text, at + 1);
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return 0;
    close = text[at];
  } else if (text[at] != '>') {
    return 0;  // a longer name that starts the same
  }
  at = SkipSpace(text, at + 1);
  if (at >= text.size() || text[at] < '1' || text[at] > '8') return 0;
  const int value = text[at] - '0';
  at = close == '<' ? SkipSpace(text, at + 1) : at + 1;
  return at < text.size() && text[at] == close ? value : 0;
}

}  // namespace

TOrientation XmpOrientation(std::span<const uint8_t> packet) {
  const std::string_view text(reinterpret_cast<const char*>(packet.data()),
                              std::min(packet.size(), kXmpOrientationLimitBytes));
  static constexpr std::string_view kName = "tiff:Orientation";
  for (std::size_t at = text.find(kName); at != std::string_view::npos;
       at = text.find(kName, at + 1)) {
    // An element's closing tag ("</tiff:Orientation>") names it too: its value came before.
    if (at > 0 && text[at - 1] == '/') continue;
    if (const int value = ValueAfterName(text, at + kName.size()); value != 0) return {value};
  }
  return {};
}

}  // namespace ardentile
