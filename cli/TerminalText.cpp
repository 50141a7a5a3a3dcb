/*
 * Walks the text one UTF-8 sequence at a time, copying printable sequences whole and escaping the
 * rest byte by byte.
 */
#include "cli/TerminalText.h"

#include <cstdio>

#include "layouts/WebText.h"

namespace ardentile {

namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char escaped[5];
    // Where char is signed, byte 0x9B without the cast would widen to FFFFFF9B and be cut short by
    // the buffer.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    out += escaped;
  }
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = Utf8Length(text);
    const auto lead = static_cast<unsigned char>(text[0]);
    const bool control =
        length == 0 || (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
        (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
    // A zero length still takes one byte, so the loop advances past malformed input.
    const std::string_view part = text.substr(0, length == 0 ? 1 : length);
    if (control)
      AppendEscaped(out, part);
    else
      out += part;
    text.remove_prefix(part.size());
  }
  return out;
}

}  // namespace ardentile
