// ardentile-encode-floor: the least work any pyramid of an image takes on this machine. It
// reads an 8-bit RGB TIFF once, one band of tile rows at a time, and encodes 4/3 of its
// pixels as tiles (the full-resolution tiles, and every third of them once more, standing in
// for the lower levels' third) with the same encoders and settings as ardentile-cli, on the
// given number of threads. Nothing is written: the time is reading plus encoding.
//   ardentile-encode-floor IMAGE.tif jpeg|webp|png QUALITY 420|444 TILESIZE THREADS
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "raster/TileFormat.h"

namespace {

using namespace ardentile;

struct TTiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct TSettings {
  const TTileFormat* Format = nullptr;
  TTileEncoding Encoding;
  uint32_t TileSize = 254;
  unsigned Threads = 2;
};

// Encodes the band's tiles, tile i on thread i % threads; every third tile of the image
// twice. Returns the bytes written, so the work cannot be left out.
std::size_t EncodeBand(const std::vector<uint8_t>& band, uint32_t width, uint32_t rows,
                       std::size_t firstTile, const TSettings& settings) {
  const uint32_t columns = (width + settings.TileSize - 1) / settings.TileSize;
  std::vector<std::size_t> bytes(settings.Threads, 0);
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < settings.Threads; ++t)
      workers.emplace_back([&, t] {
        for (uint32_t column = t; column < columns; column += settings.Threads) {
          const uint32_t x = column * settings.TileSize;
          const TTilePixels pixels{band.data() + std::size_t{x} * 3,
                                   std::min(settings.TileSize, width - x), rows,
                                   std::size_t{width} * 3, 3};
          const int times = (firstTile + column) % 3 == 0 ? 2 : 1;
          for (int i = 0; i < times; ++i)
            bytes[t] += settings.Format->Encode(pixels, settings.Encoding).size();
        }
      });
  }
  std::size_t total = 0;
  for (std::size_t b : bytes) total += b;
  return total;
}

std::size_t Run(const std::string& path, const TSettings& settings) {
  std::unique_ptr<TIFF, TTiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) throw std::runtime_error("cannot open " + path);
  uint32_t width = 0, height = 0;
  uint16_t samples = 0, bits = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  if (samples != 3 || bits != 8) throw std::runtime_error("not an 8-bit RGB TIFF: " + path);
  const uint32_t columns = (width + settings.TileSize - 1) / settings.TileSize;
  std::vector<uint8_t> band(std::size_t{width} * 3 * settings.TileSize);
  std::size_t total = 0, tile = 0;
  for (uint32_t y = 0; y < height; y += settings.TileSize) {
    const uint32_t rows = std::min(settings.TileSize, height - y);
    for (uint32_t r = 0; r < rows; ++r)
      if (TIFFReadScanline(tiff.get(), band.data() + std::size_t{width} * 3 * r, y + r, 0) < 0)
        throw std::runtime_error("cannot read line " + std::to_string(y + r));
    total += EncodeBand(band, width, rows, tile, settings);
    tile += columns;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s IMAGE.tif jpeg|webp|png QUALITY 420|444 TILESIZE THREADS\n",
                 argv[0]);
    return 2;
  }
  TSettings settings;
  settings.Format = FindTileFormat(argv[2]);
  settings.Encoding.Quality = std::atoi(argv[3]);
  settings.Encoding.FullChroma = std::string(argv[4]) == "444";
  settings.TileSize = static_cast<uint32_t>(std::atoi(argv[5]));
  settings.Threads = static_cast<unsigned>(std::atoi(argv[6]));
  if (settings.Format == nullptr || settings.TileSize == 0 || settings.Threads == 0) {
    std::fprintf(stderr, "bad format, tile size or thread count\n");
    return 2;
  }
  try {
    std::printf("%zu bytes of tiles\n", Run(argv[1], settings));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
