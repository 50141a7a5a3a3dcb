// ardentile-sample: writes a photo-like 8-bit RGB(A) TIFF of any size, line by line, for the
// demo, the tests and the benchmarks. The content has natural-image statistics (smooth
// large-scale structure, 1/f texture, sensor-like noise) so JPEG sizes and times are
// realistic, and it is a pure function of the seed and the pixel position.
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

float Lattice(uint32_t x, uint32_t y, uint32_t seed) {
  return static_cast<float>(Hash(x, y, seed) & 0xFFFF) / 65535.0f - 0.5f;
}

float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise with cells of `cell` pixels.
float Noise(uint32_t x, uint32_t y, uint32_t cell, uint32_t seed) {
  const uint32_t cx = x / cell, cy = y / cell;
  const float fx = Smooth(static_cast<float>(x % cell) / static_cast<float>(cell));
  const float fy = Smooth(static_cast<float>(y % cell) / static_cast<float>(cell));
  const float top = Lattice(cx, cy, seed) * (1 - fx) + Lattice(cx + 1, cy, seed) * fx;
  const float bottom = Lattice(cx, cy + 1, seed) * (1 - fx) + Lattice(cx + 1, cy + 1, seed) * fx;
  return top * (1 - fy) + bottom * fy;
}

uint8_t Clamp(float v) { return static_cast<uint8_t>(std::lround(std::fmin(255.f, std::fmax(0.f, v)))); }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

int Usage() {
  std::fprintf(stderr,
               "usage: ardentile-sample OUT.tif WIDTH HEIGHT [--seed N] [--channels 3|4] "
               "[--rows-per-strip N] [--raw OUT.rgb]\n"
               "Writes a photo-like 8-bit TIFF; --raw also writes the pixels as plain RGB bytes.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string out = argv[1];
  const long width = std::strtol(argv[2], nullptr, 10);
  const long height = std::strtol(argv[3], nullptr, 10);
  uint32_t seed = 1;
  int channels = 3;
  long rowsPerStrip = 16;
  std::string rawOut;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seed") seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (option == "--channels") channels = std::atoi(argv[i + 1]);
    else if (option == "--rows-per-strip") rowsPerStrip = std::strtol(argv[i + 1], nullptr, 10);
    else if (option == "--raw") rawOut = argv[i + 1];
    else return Usage();
  }
  if (width < 1 || height < 1 || width > 1000000 || height > 1000000 ||
      (channels != 3 && channels != 4) || rowsPerStrip < 1)
    return Usage();

  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(out.c_str(), "w8"));
  if (!tiff) {
    std::fprintf(stderr, "ardentile-sample: cannot create %s\n", out.c_str());
    return 1;
  }
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
  if (channels == 4) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> raw(nullptr, &std::fclose);
  if (!rawOut.empty()) {
    raw.reset(std::fopen(rawOut.c_str(), "wb"));
    if (!raw) {
      std::fprintf(stderr, "ardentile-sample: cannot create %s\n", rawOut.c_str());
      return 1;
    }
  }

  std::vector<uint8_t> line(static_cast<std::size_t>(width) * channels);
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
  for (uint32_t y = 0; y < static_cast<uint32_t>(height); ++y) {
    for (uint32_t x = 0; x < static_cast<uint32_t>(width); ++x) {
      // Large shapes plus texture whose amplitude falls with its scale (1/f).
      float structure = 0, texture = 0;
      for (uint32_t cell = 1024, octave = 0; cell >= 64; cell /= 2, ++octave)
        structure += Noise(x, y, cell, seed + octave) * static_cast<float>(cell) / 1024.0f;
      for (uint32_t cell = 32, octave = 10; cell >= 2; cell /= 2, ++octave)
        texture += Noise(x, y, cell, seed + octave) * static_cast<float>(cell) / 32.0f;
      const float sky = static_cast<float>(y) / static_cast<float>(height);
      const float grain = static_cast<float>(Hash(x, y, seed + 99) & 0xFF) / 255.0f - 0.5f;
      const float base = 128 + 150 * structure + 28 * texture;
      const uint8_t r = Clamp(base + 40 * (0.5f - sky) + 30 * Noise(x, y, 256, seed + 50) + 6 * grain);
      const uint8_t g = Clamp(base + 20 * Noise(x, y, 512, seed + 51) + 6 * grain);
      const uint8_t b = Clamp(base - 40 * (0.5f - sky) + 35 * Noise(x, y, 384, seed + 52) + 6 * grain);
      uint8_t* pixel = &line[static_cast<std::size_t>(x) * channels];
      pixel[0] = r;
      pixel[1] = g;
      pixel[2] = b;
      if (channels == 4) pixel[3] = 255;
      std::memcpy(&rgb[static_cast<std::size_t>(x) * 3], pixel, 3);
    }
    if (TIFFWriteScanline(t, line.data(), y, 0) != 1) {
      std::fprintf(stderr, "ardentile-sample: cannot write %s\n", out.c_str());
      return 1;
    }
    if (raw && std::fwrite(rgb.data(), 1, rgb.size(), raw.get()) != rgb.size()) {
      std::fprintf(stderr, "ardentile-sample: cannot write %s\n", rawOut.c_str());
      return 1;
    }
  }
  return 0;
}
