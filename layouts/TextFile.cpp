/*
 * Splits 8-bit text into lines, joins lines for a sink, and escapes text for JavaScript strings
 * and HTML content. Splitting accepts mixed line ends while joining writes CR LF, so a round trip
 * evens them out. The two escapers work byte by byte and pass bytes from 0x80 up through
 * unchanged, which keeps multi-byte characters whole.
 */
#include "layouts/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/Failure.h"
#include "layouts/OutputSink.h"

namespace ardentile {

std::vector<std::string> SplitTextLines(std::string text) {
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // A CR LF pair is stepped over as one end: "a\r\n\r\nb" gives "a", "" and "b". A line end that
    // closes the text adds no empty line, because the loop stops once start reaches the size.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

void WriteTextLines(TOutputSink& sink, const std::string& path,
                    const std::vector<std::string>& lines) {
  sink.WriteText(path, JoinTextLines(lines));
}

std::string JsStringBody(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&' || byte == 0x7F) {
      // Keeps the text from closing the script element or the string itself.
      char escaped[5];
      // Backslash, x, two digits and the NUL fill the five bytes exactly.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string HtmlText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace ardentile
