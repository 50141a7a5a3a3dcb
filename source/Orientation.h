#pragma once

#include <cstdint>
#include <span>

namespace ardentile {

// How a stored picture stands, as EXIF, TIFF and XMP number it: 1 as stored, 2 mirrored,
// 3 upside down, 4 upside down and mirrored, 5 to 8 turned a quarter (5 and 7 also mirrored).
// 0 stands for none given.
struct TOrientation {
  int Value = 0;

  bool Given() const { return Value >= 1 && Value <= 8; }
  // Whether width and height trade places.
  bool Turned() const { return Value >= 5 && Value <= 8; }
  // Whether the picture can only be shown from the whole of it: anything beyond a mirror.
  bool NeedsWhole() const { return Value >= 3 && Value <= 8; }
};

// The pixel (x, y) of the picture as seen is pixel (sx, sy) of the picture as stored,
// `width` by `height` as stored.
void StoredPixel(int orientation, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                 uint32_t& sx, uint32_t& sy);

// The Orientation of an EXIF block (starting with "Exif\0\0" or with its TIFF header), read
// by libexif: not given when there is none. `damaged` tells whether the block is damaged (or
// its first directory empty), in which case what libexif could still read counts.
TOrientation ExifOrientation(std::span<const uint8_t> exif, bool& damaged);

}  // namespace ardentile
