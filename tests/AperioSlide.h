#pragma once

// A small slide in Aperio's SVS layout, written with libtiff: a tiled RGB TIFF whose
// ImageDescription starts as Aperio's scanners write it, with the scale and the objective in
// its '|'-separated fields, and a half-size level after it. This is what OpenSlide takes for
// an Aperio slide.
#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ardentile::test {

struct TAperioSlide {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Tile = 64;  // tiles of Tile × Tile (OpenSlide reads no smaller uncompressed ones)
  bool Jpeg = false;   // JPEG tiles (YCbCr) rather than uncompressed RGB
  std::string Fields = "|AppMag = 20|MPP = 0.4990";
  // The colour of pixel (x, y) of level 0.
  std::function<std::array<uint8_t, 3>(uint32_t, uint32_t)> Pixel;
};

inline bool WriteAperioSlide(const std::string& path, const TAperioSlide& slide) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  bool written = true;
  for (uint32_t level = 0, scale = 1; level < 2; ++level, scale *= 2) {
    const uint32_t width = (slide.Width + scale - 1) / scale;
    const uint32_t height = (slide.Height + scale - 1) / scale;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, slide.Tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, slide.Tile);
    if (slide.Jpeg) {
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
      TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    const std::string description =
        "Aperio Image Library v10.0.50\r\n" + std::to_string(slide.Width) + "x" +
        std::to_string(slide.Height) + " [0,0 " + std::to_string(slide.Width) + "x" +
        std::to_string(slide.Height) + "] (" + std::to_string(slide.Tile) + "x" +
        std::to_string(slide.Tile) + ") RGB" + slide.Fields;
    TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    std::vector<uint8_t> tile(std::size_t{slide.Tile} * slide.Tile * 3);
    for (uint32_t ty = 0; ty < height; ty += slide.Tile)
      for (uint32_t tx = 0; tx < width; tx += slide.Tile) {
        for (uint32_t y = 0; y < slide.Tile; ++y)
          for (uint32_t x = 0; x < slide.Tile; ++x) {
            const uint32_t sx = std::min(slide.Width - 1, (tx + x) * scale);
            const uint32_t sy = std::min(slide.Height - 1, (ty + y) * scale);
            const auto rgb = slide.Pixel(sx, sy);
            std::copy(rgb.begin(), rgb.end(), &tile[(std::size_t{y} * slide.Tile + x) * 3]);
          }
        if (TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) < 0) written = false;
      }
    if (!TIFFWriteDirectory(tiff)) written = false;
  }
  TIFFClose(tiff);
  return written;
}

}  // namespace ardentile::test
