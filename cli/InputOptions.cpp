/*
 * Declares the command line's input options to CLI11 and hands what they gave on to the job.
 * AddInputOptions lets the parser write straight into a TInputSettings held by reference, so that
 * object must outlive the parse. The other functions read it and give their results only after
 * parsing: InputPolicy for how the input is read, InputPart for its text name, and
 * ApplyInputSettings for the background.
 */
#include "cli/InputOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ardentile {

namespace {

// Takes the digits without '#'. Length and characters are checked before anything is converted, so
// stoul cannot throw and a refused text leaves rgb untouched.
bool ParseHex(const std::string& digits, std::array<uint8_t, 3>& rgb) {
  if (digits.size() != 3 && digits.size() != 6) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c); }))
    return false;
  const std::size_t width = digits.size() / 3;
  for (std::size_t i = 0; i < 3; ++i) {
    const unsigned value =
        static_cast<unsigned>(std::stoul(digits.substr(i * width, width), nullptr, 16));
    // A single digit stands for itself doubled: "8" is 8 * 17 = 136, which is 0x88, and "f" gives
    // 255.
    rgb[i] = static_cast<uint8_t>(width == 1 ? value * 17 : value);
  }
  return true;
}

}  // namespace

bool ParseColour(const std::string& text, std::array<uint8_t, 3>& rgb) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "white") return rgb = {255, 255, 255}, true;
  if (lower == "black") return rgb = {0, 0, 0}, true;
  if (lower == "grey" || lower == "gray") return rgb = {128, 128, 128}, true;
  if (!lower.empty() && lower[0] == '#') return ParseHex(lower.substr(1), rgb);
  unsigned r = 0, g = 0, b = 0;
  int used = 0;
  // %n gives the characters consumed; without comparing it to the length, "1,2,3x" would pass as a
  // colour. A negative number wraps to a large unsigned one and fails the range check below.
  if (std::sscanf(lower.c_str(), "%3u,%3u,%3u%n", &r, &g, &b, &used) == 3 &&
      static_cast<std::size_t>(used) == lower.size()) {
    if (r > 255 || g > 255 || b > 255) return false;
    rgb = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    return true;
  }
  // Text without commas ends up here, so "255000" is read as the hex digits 25 50 00.
  return ParseHex(lower, rgb);
}

void AddInputOptions(CLI::App& app, TInputSettings& settings) {
  app.add_option_function<std::string>(
         "--background",
         [&settings](const std::string& text) {
           if (!ParseColour(text, settings.Background))
             throw CLI::ValidationError(
                 "--background", "expected a colour such as white, #RRGGBB or R,G,B; got " + text);
         },
         "Colour that transparent parts of the input are laid over: white (default), black, "
         "grey, #RRGGBB or R,G,B")
      ->type_name("COLOUR");
  app.add_flag("--keep-colours", settings.KeepColours,
               "Do not convert an RGB input with an embedded colour profile (Adobe RGB, Display "
               "P3, ...) to sRGB; embed its profile in every tile instead");
  // Kept so that --channels can exclude it: CLI11 then refuses a command line that gives both.
  CLI::Option* page =
      app.add_option("--page", settings.Page,
                     "TIFF only: the page of a multi-page file to tile, from 1 (the default, the "
                     "first; a note says when there are more); of an OME-TIFF, that directory's "
                     "plane alone")
          ->check(CLI::Range(1u, 1000000u))
          ->type_name("N");
  app.add_option("--channels", settings.Channels,
                 "OME-TIFF only: the channels shown as red, green and blue, from 1, as 3,1,2; one "
                 "channel is shown as grey (default: the first three)")
      ->delimiter(',')
      ->expected(1, 3)
      ->check(CLI::Range(1u, 65535u))
      ->type_name("LIST")
      ->excludes(page);
}

TInputPolicy InputPolicy(const TInputSettings& settings) {
  TInputPolicy policy;
  policy.AnyFormat = true;
  policy.KeepColours = settings.KeepColours;
  policy.Page = settings.Page;
  policy.Channels = settings.Channels;
  return policy;
}

// Page 1 counts as nothing asked for, so --page 1 and no --page give the same empty text. Channels
// keep the order given: 3, 1, 2 becomes "channels 3,1,2".
std::string InputPart(const TInputSettings& settings) {
  if (settings.Page != 1) return "page " + std::to_string(settings.Page);
  std::string part;
  for (const uint32_t channel : settings.Channels)
    part += (part.empty() ? "channels " : ",") + std::to_string(channel);
  return part;
}

void ApplyInputSettings(const TInputSettings& settings, TVorel& vorel) {
  vorel.Background = settings.Background;
}

}  // namespace ardentile
