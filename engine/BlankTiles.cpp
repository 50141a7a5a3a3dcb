/*
 * Tests a cut tile against the background, turns skipped tiles' paths into one script line, and
 * appends such a line to the data script as it passes through the sink.
 */
#include "engine/BlankTiles.h"

#include <cstdio>
#include <cstdlib>

#include "layouts/WebText.h"

namespace ardentile {

bool IsBlankTile(const TCutTile& tile, const std::array<uint8_t, 3>& background, int threshold) {
  const int c = tile.Channels;
  const uint8_t* p = tile.Pixels.get();
  const std::size_t count = std::size_t{tile.Width} * tile.Height;
  for (std::size_t i = 0; i < count; ++i, p += c) {
    // With threshold 8, alpha 0 to 8 passes whatever the colour, 9 to 246 makes the tile not
    // blank, and 247 to 255 still needs the colour test.
    if (c == 4 && p[3] <= threshold) continue;
    if (c == 4 && p[3] < 255 - threshold) return false;
    for (int k = 0; k < 3; ++k)
      if (std::abs(int{p[k]} - int{background[static_cast<std::size_t>(k)]}) > threshold)
        return false;
  }
  // A tile with zero width or height also ends here.
  return true;
}

std::string BlankTilesScript(const std::vector<std::string>& paths,
                             const std::array<uint8_t, 3>& background, bool alpha) {
  // Exactly fits seven characters, such as #ff00aa, and the terminating zero.
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", background[0], background[1],
                background[2]);
  std::string list;
  for (const std::string& path : paths) {
    if (!list.empty()) list += ',';
    list += JsonString(path);
  }
  return "window.ArdentileData.blankTiles = {\"colour\": " +
         JsonString(alpha ? "transparent" : colour) + ", \"paths\": [" + list + "]};\n";
}

void TBlankNotingSink::Write(const std::string& path, std::span<const uint8_t> bytes) {
  if (path != kDataScriptName) return inner_.Write(path, bytes);
  std::string text(bytes.begin(), bytes.end());
  text += script_;
  inner_.WriteText(path, text);
}

}  // namespace ardentile
