#include "raster/TileFormat.h"

#include <algorithm>
#include <cctype>

namespace ardentile {

const TTileFormat& JpegTileFormat();
const TTileFormat& WebpTileFormat();
const TTileFormat& PngTileFormat();
const TTileFormat& AvifTileFormat();

const std::vector<const TTileFormat*>& TileFormats() {
  // A new format is one file and one entry here.
  static const std::vector<const TTileFormat*> formats{&JpegTileFormat(), &WebpTileFormat(),
                                                       &PngTileFormat(), &AvifTileFormat()};
  return formats;
}

const TTileFormat* FindTileFormat(std::string_view name) {
  const auto same = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) ==
             std::tolower(static_cast<unsigned char>(y));
    });
  };
  for (const TTileFormat* format : TileFormats())
    if (same(name, format->Name()) || same(name, format->Extension())) return format;
  return nullptr;
}

}  // namespace ardentile
