// ardentile-tile-codecs: the size and the CPU time of PNG or WebP tiles under each of a list
// of settings, on the level-0 tiles a Deep Zoom pyramid of an image has (254 + 1 + 1 pixels,
// as `vips dzsave --tile-size 254 --overlap 1` cuts them). Every setting encodes every tile
// on this one thread; the CPU time is the thread's own (CLOCK_THREAD_CPUTIME_ID), the median
// of the repeats, so other processes on the machine change it little. The PSNR is that of
// the decoded tiles against their pixels (99 where nothing changed).
//   ardentile-tile-codecs IMAGE.tif png [FILTER/LEVEL/STRATEGY ...]
//   ardentile-tile-codecs IMAGE.tif webp [QUALITY/METHOD ...]
// FILTER none|sub|up|average|paeth|adaptive, STRATEGY default|filtered|huffman|rle; a PNG
// setting written spng:FILTER/LEVEL/STRATEGY encodes with libspng instead of libpng. Without
// settings: every filter and strategy at levels 1 to 9 (1 alone for huffman and rle), or methods 0
// to 6 at Q 90. The first line of each list is libvips' default (PNG: none/6/default; WebP: effort
// 4) and the sizes are also given relative to it.
#include <spng.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/TileFormat.h"

namespace {

using namespace ardentile;

struct TTiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct TImage {
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
};

TImage ReadRgb(const std::string& path) {
  std::unique_ptr<TIFF, TTiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) throw std::runtime_error("cannot open " + path);
  TImage image;
  uint16_t samples = 0, bits = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &image.Width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &image.Height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  if (samples != 3 || bits != 8) throw std::runtime_error("not an 8-bit RGB TIFF: " + path);
  const std::size_t stride = std::size_t{image.Width} * 3;
  image.Rgb.resize(stride * image.Height);
  for (uint32_t y = 0; y < image.Height; ++y)
    if (TIFFReadScanline(tiff.get(), image.Rgb.data() + stride * y, y, 0) < 0)
      throw std::runtime_error("cannot read line " + std::to_string(y));
  return image;
}

// The level-0 tiles of a 254-pixel grid with one pixel of overlap on each inner side.
std::vector<TTilePixels> CutTiles(const TImage& image) {
  constexpr uint32_t kStep = 254;
  std::vector<TTilePixels> tiles;
  const auto span = [](uint32_t index, uint32_t size) {
    const uint32_t first = index == 0 ? 0 : index * kStep - 1;
    return std::pair{first, std::min(size, (index + 1) * kStep + 1) - first};
  };
  for (uint32_t row = 0; row * kStep < image.Height; ++row)
    for (uint32_t column = 0; column * kStep < image.Width; ++column) {
      const auto [x, width] = span(column, image.Width);
      const auto [y, height] = span(row, image.Height);
      const std::size_t stride = std::size_t{image.Width} * 3;
      tiles.push_back(
          {image.Rgb.data() + stride * y + std::size_t{x} * 3, width, height, stride, 3});
    }
  return tiles;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct TResult {
  std::size_t Bytes = 0;
  double SecondsPerTile = 0;
  double Psnr = 0;  // dB, of all the tiles' pixels together; 99 for none changed
};

// The squared error of a decoded tile against its pixels, summed over RGB.
double SquaredError(const TTilePixels& tile, const TDecodedTile& decoded) {
  double sum = 0;
  for (uint32_t y = 0; y < tile.Height; ++y)
    for (uint32_t x = 0; x < tile.Width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(tile.Data[tile.Stride * y + std::size_t{x} * 3 + c]) -
                         decoded.Rgba[(std::size_t{y} * tile.Width + x) * 4 + c];
        sum += d * d;
      }
  return sum;
}

using TEncode = std::function<std::vector<uint8_t>(const TTilePixels&)>;

// libspng's encoder with the same filter, level and strategy, beside libpng's, for the
// settings written "spng:FILTER/LEVEL/STRATEGY" (the bench alone links it to write).
struct TSpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

std::vector<uint8_t> SpngEncode(const TTilePixels& tile, const TPngEncoding& settings) {
  static const int kChoices[] = {SPNG_FILTER_CHOICE_NONE,  SPNG_FILTER_CHOICE_SUB,
                                 SPNG_FILTER_CHOICE_UP,    SPNG_FILTER_CHOICE_AVG,
                                 SPNG_FILTER_CHOICE_PAETH, SPNG_FILTER_CHOICE_ALL};
  static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE};
  std::unique_ptr<spng_ctx, TSpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_ctx* c = context.get();
  spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(c, SPNG_FILTER_CHOICE, kChoices[int(settings.Filter)]);
  spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, settings.Level);
  spng_set_option(c, SPNG_IMG_COMPRESSION_STRATEGY, kStrategies[int(settings.Strategy)]);
  spng_ihdr header{tile.Width, tile.Height, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  spng_set_ihdr(c, &header);
  int error = spng_encode_image(c, nullptr, 0, SPNG_FMT_PNG,
                                SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  for (uint32_t y = 0; error == 0 && y < tile.Height; ++y)
    error = spng_encode_row(c, tile.Data + tile.Stride * y, std::size_t{tile.Width} * 3);
  if (error == SPNG_EOI) error = 0;
  std::size_t size = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes(
      error == 0 ? static_cast<uint8_t*>(spng_get_png_buffer(c, &size, &error)) : nullptr,
      &std::free);
  if (!bytes) throw std::runtime_error(std::string("spng: ") + spng_strerror(error));
  return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
}

double Psnr(const TTileFormat& format, const std::vector<TTilePixels>& tiles,
            const TEncode& encode) {
  double error = 0, samples = 0;
  for (const TTilePixels& tile : tiles) {
    error += SquaredError(tile, format.Decode(encode(tile)));
    samples += 3.0 * tile.Width * tile.Height;
  }
  return error == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / error);
}

TResult Measure(const TTileFormat& format, const std::vector<TTilePixels>& tiles,
                const TEncode& encode, int repeats) {
  std::vector<double> seconds;
  TResult result;
  for (int r = 0; r < repeats; ++r) {
    result.Bytes = 0;
    const double start = ThreadSeconds();
    for (const TTilePixels& tile : tiles) result.Bytes += encode(tile).size();
    seconds.push_back((ThreadSeconds() - start) / double(tiles.size()));
  }
  std::sort(seconds.begin(), seconds.end());
  result.SecondsPerTile = seconds[seconds.size() / 2];
  result.Psnr = Psnr(format, tiles, encode);
  return result;
}

const char* const kFilters[] = {"none", "sub", "up", "average", "paeth", "adaptive"};
const char* const kStrategies[] = {"default", "filtered", "huffman", "rle"};

template <std::size_t N>
int IndexOf(const char* const (&names)[N], const std::string& name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int>(i);
  throw std::runtime_error("unknown name " + name);
}

// "none/6/default" or "90/4".
TTileEncoding Parse(const std::string& format, const std::string& text) {
  TTileEncoding encoding;
  const std::size_t a = text.find('/'), b = text.find('/', a + 1);
  if (format == "webp") {
    encoding.Quality = std::stoi(text.substr(0, a));
    encoding.WebpMethod = std::stoi(text.substr(a + 1));
    return encoding;
  }
  if (b == std::string::npos) throw std::runtime_error("a PNG setting is FILTER/LEVEL/STRATEGY");
  encoding.Png.Filter = static_cast<TPngFilter>(IndexOf(kFilters, text.substr(0, a)));
  encoding.Png.Level = std::stoi(text.substr(a + 1, b - a - 1));
  encoding.Png.Strategy = static_cast<TPngStrategy>(IndexOf(kStrategies, text.substr(b + 1)));
  return encoding;
}

std::vector<std::string> EverySetting(const std::string& format) {
  if (format == "webp") {
    std::vector<std::string> list{"90/4"};
    for (int method = 0; method <= 6; ++method)
      if (method != 4) list.push_back("90/" + std::to_string(method));
    return list;
  }
  std::vector<std::string> list{"none/6/default"};
  // zlib's run-length and Huffman-only strategies do the same at every level from 1.
  for (const char* filter : kFilters)
    for (const char* strategy : kStrategies)
      for (int level = 1;
           level <= (std::string(strategy) == "huffman" || std::string(strategy) == "rle" ? 1 : 9);
           ++level) {
        const std::string setting =
            std::string(filter) + "/" + std::to_string(level) + "/" + strategy;
        if (setting != list.front()) list.push_back(setting);
      }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IMAGE.tif png|webp [SETTING ...]\n", argv[0]);
    return 2;
  }
  try {
    const std::string name = argv[2];
    const TTileFormat* format = FindTileFormat(name);
    if (format == nullptr || name == "jpeg") throw std::runtime_error("png or webp");
    std::vector<std::string> settings(argv + 3, argv + argc);
    if (settings.empty()) settings = EverySetting(name);
    const TImage image = ReadRgb(argv[1]);
    const std::vector<TTilePixels> tiles = CutTiles(image);
    std::printf(
        "%zu tiles of %s; CPU ms per tile (median of 3), bytes, size / first line, "
        "PSNR dB\n",
        tiles.size(), argv[1]);
    double first = 0;
    for (const std::string& setting : settings) {
      const bool spng = setting.rfind("spng:", 0) == 0;
      const TTileEncoding encoding = Parse(name, setting.substr(spng ? 5 : 0));
      const TEncode encode = [&](const TTilePixels& tile) {
        return spng ? SpngEncode(tile, encoding.Png) : format->Encode(tile, encoding);
      };
      const TResult result = Measure(*format, tiles, encode, 3);
      if (first == 0) first = double(result.Bytes);
      std::printf("%-26s %8.3f %12zu %6.3f %6.2f\n", setting.c_str(), result.SecondsPerTile * 1e3,
                  result.Bytes, double(result.Bytes) / first, result.Psnr);
      std::fflush(stdout);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
