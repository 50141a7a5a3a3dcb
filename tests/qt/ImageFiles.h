#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "raster/TileFormat.h"

namespace ardentile::test {

// Sample (x, y, c) of the test pictures, on a scale of 0 to 65535: smooth ramps with a
// checker, so that every tile and every level differs.
inline uint16_t TestSample(uint32_t x, uint32_t y, uint32_t c, uint32_t width, uint32_t height) {
  switch (c) {
    case 0:
      return static_cast<uint16_t>(uint64_t{x} * 65535 / (width > 1 ? width - 1 : 1));
    case 1:
      return static_cast<uint16_t>(uint64_t{y} * 65535 / (height > 1 ? height - 1 : 1));
    default:
      return (x / 37 + y / 23) % 2 ? 52000 : 9000 + 7 * x;
  }
}

// A PNG or JPEG of 8-bit RGB test pixels, written through the program's own tile encoder.
inline bool WriteEncodedImage(const std::string& path, std::string_view format, uint32_t width,
                              uint32_t height) {
  std::vector<uint8_t> rgb(std::size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        rgb[(std::size_t{y} * width + x) * 3 + c] =
            static_cast<uint8_t>(TestSample(x, y, c, width, height) >> 8);
  TTileEncoding encoding;
  encoding.Quality = 95;
  const std::vector<uint8_t> bytes = FindTileFormat(format)->Encode(
      {rgb.data(), width, height, std::size_t{width} * 3, 3}, encoding);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// An RGB TIFF of 8 or 16 bits a sample, written through libtiff.
inline bool WriteTiff(const std::string& path, uint32_t width, uint32_t height, int bits = 8) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<uint8_t> line(std::size_t{width} * 3 * (bits / 8));
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        const uint16_t v = TestSample(x, y, c, width, height);
        const std::size_t at = std::size_t{x} * 3 + c;
        if (bits == 16)
          std::memcpy(&line[at * 2], &v, 2);  // in the machine's order, as libtiff writes
        else
          line[at] = static_cast<uint8_t>(v >> 8);
      }
    ok = TIFFWriteScanline(tiff, line.data(), y, 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

}  // namespace ardentile::test
