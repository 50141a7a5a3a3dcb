#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ardentile {

class TOutputSink;

// Lines of an 8-bit text: a line ends at CR LF, a lone LF or a lone CR, and the text ends
// at its first NUL byte.
std::vector<std::string> SplitTextLines(std::string text);
// Every line followed by CR LF, no byte-order mark.
std::string JoinTextLines(const std::vector<std::string>& lines);

// Writes the joined lines through the sink, replacing the file. Throws on failure.
void WriteTextLines(TOutputSink& sink, const std::string& path,
                    const std::vector<std::string>& lines);

// The text made safe inside a single- or double-quoted JavaScript string.
std::string JsStringBody(std::string_view text);
// The text made safe as HTML element content.
std::string HtmlText(std::string_view text);

}  // namespace ardentile
