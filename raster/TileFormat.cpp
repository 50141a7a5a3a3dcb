/*
 * Looks tile formats up by name and gives them shared byte checks. Lookup walks one fixed list of
 * format objects, and the checks read a few bytes through the file view, so no picture is decoded.
 * The checks compare lengths before they read.
 */
#include "raster/TileFormat.h"

#include <algorithm>
#include <cctype>

namespace ardentile {
namespace {

bool Holds(const TFileView& file, uint64_t offset, std::string_view bytes) {
  std::vector<uint8_t> read(bytes.size());
  // The cast matters where char is signed: a byte 0xFF in the view would otherwise compare as -1
  // against 255.
  return file.ReadAt(offset, read) &&
         std::equal(read.begin(), read.end(), bytes.begin(),
                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

}  // namespace

bool StartsWith(const TFileView& file, std::string_view bytes) {
  return file.Size() >= bytes.size() && Holds(file, 0, bytes);
}

bool EndsWith(const TFileView& file, std::string_view bytes) {
  // The size test comes first because the unsigned subtraction would wrap for a shorter file; 100
  // bytes and a 2-byte ending read from offset 98.
  return file.Size() >= bytes.size() && Holds(file, file.Size() - bytes.size(), bytes);
}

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
    // Giving both ends makes names of different lengths unequal, so a mere prefix finds nothing.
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
