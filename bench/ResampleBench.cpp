// The halving of a 2048 x 2048 mosaic is the work of every lower zoom level; it is measured
// beside the decoding of the four 1024 x 1024 JPEG tiles the mosaic is made of.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "raster/JpegCodec.h"
#include "raster/RasterImage.h"
#include "raster/Resample.h"

namespace ardentile {
namespace {

constexpr int32_t kTile = 1024;

// Smooth gradients, a texture of varying direction and sensor-like noise, so that the JPEG
// files have the size and the decoder the work of real photographs.
RasterImage PhotoLike(int32_t size) {
  RasterImage image;
  CreateRaster(size, size, image);
  std::mt19937 random(42);
  std::normal_distribution<float> noise(0.0f, 6.0f);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
      const float texture = 18.0f * std::sin(0.35f * x + 0.2f * y * (1.0f + u)) *
                            std::sin(0.05f * y + 3.0f * std::sin(0.01f * x));
      for (int c = 0; c < 3; ++c) {
        const float base = 40.0f + 150.0f * (0.5f + 0.5f * std::sin(2.5f * u + 1.7f * v + c));
        const float value = base + texture * (1.0f - 0.3f * c) + noise(random);
        image.Bits[(static_cast<std::size_t>(y) * size + x) * 3 + c] =
            static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
      }
    }
  }
  return image;
}

// The four tiles on disk and the mosaic pasted from them, made once per run.
class TTileSet {
 public:
  TTileSet()
      : folder_(std::filesystem::temp_directory_path() /
                ("ardentile-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
    const RasterImage photo = PhotoLike(2 * kTile);
    CreateRaster(2 * kTile, 2 * kTile, mosaic_);
    for (int t = 0; t < 4; ++t) {
      const int32_t x = (t % 2) * kTile, y = (t / 2) * kTile;
      RasterImage tile;
      CreateRaster(kTile, kTile, tile);
      PasteRaster(photo, x, y, kTile, kTile, tile, 0, 0);
      paths_[t] = (folder_ / ("tile" + std::to_string(t) + ".jpg")).string();
      const std::vector<uint8_t> jpeg =
          EncodeJpeg(tile.Bits.data(), kTile, kTile, TJpegPixelOrder::BGR, {});
      std::ofstream(paths_[t], std::ios::binary)
          .write(reinterpret_cast<const char*>(jpeg.data()),
                 static_cast<std::streamsize>(jpeg.size()));
      LoadRaster(paths_[t], tile);
      PasteRaster(tile, 0, 0, kTile, kTile, mosaic_, x, y);
    }
  }
  ~TTileSet() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::array<std::string, 4>& Paths() const { return paths_; }
  const RasterImage& Mosaic() const { return mosaic_; }

 private:
  std::filesystem::path folder_;
  std::array<std::string, 4> paths_;
  RasterImage mosaic_;
};

const TTileSet& Tiles() {
  static const TTileSet tiles;
  return tiles;
}

void DecodeFourTiles(benchmark::State& state) {
  const auto& paths = Tiles().Paths();
  for (auto _ : state) {
    for (const auto& path : paths) {
      RasterImage tile;
      LoadRaster(path, tile);
      benchmark::DoNotOptimize(tile.Bits.data());
    }
  }
}
BENCHMARK(DecodeFourTiles)->Unit(benchmark::kMillisecond);

void HalveMosaic(benchmark::State& state, ScalingFilter filter) {
  const RasterImage& mosaic = Tiles().Mosaic();
  for (auto _ : state) {
    state.PauseTiming();
    RasterImage image = mosaic;
    state.ResumeTiming();
    ResampleRaster(image, kTile, kTile, filter);
    benchmark::DoNotOptimize(image.Bits.data());
  }
}
BENCHMARK_CAPTURE(HalveMosaic, Nearest, Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HalveMosaic, Bilinear, Bilinear)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HalveMosaic, Bicubic, Bicubic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HalveMosaic, Lanczos, Lanczos)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ardentile
