// ardentile-pyramid-quality: how close the 1/8-scale level of a pyramid comes to the ceiling.
// The ceiling is the ideal Lanczos-3 downscale of the whole image to 1/8, computed here in
// double precision, encoded once as JPEG at the same quality and chroma; its PSNR against the
// unencoded downscale is what no pyramid level can beat. A level's PSNR is taken against the
// same unencoded downscale.
//   ardentile-pyramid-quality ceiling SOURCE.tif QUALITY 420|444
//   ardentile-pyramid-quality level SOURCE.tif LAYOUT OUTPUT_FOLDER QUALITY 420|444 [TILESIZE]
//   ardentile-pyramid-quality deepzoom SOURCE.tif OUTPUT_FOLDER
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "layouts/Layout.h"
#include "raster/TileFormat.h"

namespace {

using namespace ardentile;
namespace fs = std::filesystem;

struct TImage {
  uint32_t Width = 0, Height = 0;
  std::vector<double> Rgb;
};

TImage ReadTiff(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) throw std::runtime_error("cannot open " + path);
  TImage image;
  uint16_t samples = 3;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.Width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.Height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  std::vector<uint8_t> line(TIFFScanlineSize(tiff));
  image.Rgb.reserve(std::size_t{image.Width} * image.Height * 3);
  for (uint32_t y = 0; y < image.Height; ++y) {
    TIFFReadScanline(tiff, line.data(), y, 0);
    for (uint32_t x = 0; x < image.Width; ++x)
      for (int c = 0; c < 3; ++c) image.Rgb.push_back(line[std::size_t{x} * samples + c]);
  }
  TIFFClose(tiff);
  return image;
}

double Lanczos3(double x) {
  x = std::fabs(x);
  if (x >= 3) return 0;
  if (x == 0) return 1;
  const double a = std::numbers::pi * x;
  return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
}

// One direction: `count` lines of `size` pixels (stride `step` between pixels, `lineStep`
// between lines) to ceil(size / 8), target i centred on source 8i + 3.5, edges repeated.
std::vector<double> Shrink8(const std::vector<double>& in, uint32_t size, uint32_t count,
                            std::size_t step, std::size_t lineStep, uint32_t& outSize) {
  outSize = (size + 7) / 8;
  std::vector<double> out(std::size_t{outSize} * count * 3);
  for (uint32_t i = 0; i < outSize; ++i) {
    const double centre = 8.0 * i + 3.5;
    std::vector<std::pair<uint32_t, double>> taps;
    double total = 0;
    for (int64_t j = static_cast<int64_t>(std::ceil(centre - 24));
         j <= static_cast<int64_t>(std::floor(centre + 24)); ++j) {
      const double w = Lanczos3((j - centre) / 8);
      if (w == 0) continue;
      taps.push_back({static_cast<uint32_t>(std::clamp<int64_t>(j, 0, size - 1)), w});
      total += w;
    }
    for (uint32_t line = 0; line < count; ++line)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (const auto& [j, w] : taps) sum += w * in[line * lineStep + j * step + c];
        out[(std::size_t{line} * outSize + i) * 3 + c] = sum / total;
      }
  }
  return out;
}

// The ideal 1/8 image, rounded to 8 bits as a picture is.
TImage IdealEighth(const TImage& source) {
  uint32_t width = 0, height = 0;
  // Across: lines of source.Width, result lines of width.
  const auto across =
      Shrink8(source.Rgb, source.Width, source.Height, 3, std::size_t{source.Width} * 3, width);
  // Down: treat columns as lines.
  const auto down = Shrink8(across, source.Height, width, std::size_t{width} * 3, 3, height);
  TImage out{width, height, std::vector<double>(std::size_t{width} * height * 3)};
  for (uint32_t x = 0; x < width; ++x)
    for (uint32_t y = 0; y < height; ++y)
      for (int c = 0; c < 3; ++c)
        out.Rgb[(std::size_t{y} * width + x) * 3 + c] =
            std::round(std::clamp(down[(std::size_t{x} * height + y) * 3 + c], 0.0, 255.0));
  return out;
}

double Psnr(const TImage& reference, const std::vector<uint8_t>& rgb) {
  double error = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    const double d = reference.Rgb[i] - rgb[i];
    error += d * d;
  }
  error /= static_cast<double>(rgb.size());
  return 10 * std::log10(255.0 * 255.0 / error);
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pastes a decoded tile's box into the level picture.
void Paste(std::vector<uint8_t>& rgb, uint32_t levelWidth, const TDecodedTile& tile, uint32_t x0,
           uint32_t y0, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[((std::size_t{y0} + y) * levelWidth + x0 + x) * 3 + c] =
            tile.Rgba[(std::size_t{y} * tile.Width + x) * 4 + c];
}

int Usage() {
  std::fprintf(stderr,
               "usage: ardentile-pyramid-quality ceiling SOURCE.tif QUALITY 420|444\n"
               "       ardentile-pyramid-quality level SOURCE.tif LAYOUT OUTPUT QUALITY 420|444\n"
               "       ardentile-pyramid-quality deepzoom SOURCE.tif OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  try {
    const TImage source = ReadTiff(argv[2]);
    const TImage ideal = IdealEighth(source);
    const TTileFormat& jpeg = *FindTileFormat("jpeg");
    std::vector<uint8_t> level(std::size_t{ideal.Width} * ideal.Height * 3);
    if (mode == "ceiling" && argc == 5) {
      std::vector<uint8_t> pixels(ideal.Rgb.begin(), ideal.Rgb.end());
      TTileEncoding encoding;
      encoding.Quality = std::atoi(argv[3]);
      encoding.FullChroma = std::string(argv[4]) == "444";
      const auto file = jpeg.Encode(
          {pixels.data(), ideal.Width, ideal.Height, std::size_t{ideal.Width} * 3, 3}, encoding);
      const TDecodedTile decoded = jpeg.Decode(file);
      Paste(level, ideal.Width, decoded, 0, 0, ideal.Width, ideal.Height);
    } else if (mode == "level" && argc == 7) {
      TJobSettings settings;
      settings.Input = argv[2];
      settings.Layout = argv[3];
      const TPixelLayout& layout = *FindPixelLayout(settings.Layout);
      const TPyramidPlan plan = layout.Plan(source.Width, source.Height, settings);
      const TLevelPlan& eighth = plan.Levels.at(3);
      for (uint32_t row = 0; row < eighth.Rows; ++row)
        for (uint32_t column = 0; column < eighth.Columns; ++column) {
          const TTileBox box = TileBox(plan, eighth, column, row);
          const auto file =
              ReadFile(fs::path(argv[4]) / layout.TilePaths(plan, eighth, column, row)[0]);
          Paste(level, eighth.Width, jpeg.Decode(file), box.X, box.Y, box.Width, box.Height);
        }
    } else if (mode == "deepzoom" && argc == 4) {
      // The window layouts' Deep Zoom: 256-pixel tiles, top level ceil(log2(larger side)).
      uint32_t top = 0;
      while ((uint64_t{1} << top) < std::max(source.Width, source.Height)) ++top;
      const fs::path folder = fs::path(argv[3]) /
                              "ClientBin/GeneratedImages/dzc_output_images/img_files" /
                              std::to_string(top - 3);
      for (uint32_t row = 0; row * 256 < ideal.Height; ++row)
        for (uint32_t column = 0; column * 256 < ideal.Width; ++column) {
          const auto tile = jpeg.Decode(
              ReadFile(folder / (std::to_string(column) + "_" + std::to_string(row) + ".jpg")));
          Paste(level, ideal.Width, tile, column * 256, row * 256,
                std::min(tile.Width, ideal.Width - column * 256),
                std::min(tile.Height, ideal.Height - row * 256));
        }
    } else {
      return Usage();
    }
    std::printf("%.2f\n", Psnr(ideal, level));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "ardentile-pyramid-quality: %s\n", failure.what());
    return 1;
  }
  return 0;
}
