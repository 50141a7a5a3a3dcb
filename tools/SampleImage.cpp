// ardentile-sample: writes a photo-like RGB(A) TIFF (8 or 16 bits) or 8-bit PNG of any size,
// line by line, for the demo, the tests and the benchmarks. The content has natural-image
// statistics (smooth large-scale structure, 1/f texture, sensor-like noise) so JPEG sizes and times
// are realistic, and it is a pure function of the seed and the pixel position.
#include <spng.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps no state, so equal inputs give equal values in whatever order pixels are visited. Unsigned
// products wrap by definition. They carry changes only towards higher bits, and the shifts fold
// those back down into the low bits that the callers mask out.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

// Maps the low 16 bits to -0.5 to 0.5: 0 gives -0.5 and 65535 gives 0.5.
float Lattice(uint32_t x, uint32_t y, uint32_t seed) {
  return static_cast<float>(Hash(x, y, seed) & 0xFFFF) / 65535.0f - 0.5f;
}

// Keeps 0, 0.5 and 1 in place but flattens the slope at both ends, so that cell borders leave no
// visible crease.
float Smooth(float t) {
  return t * t * (3.0f - 2.0f * t);
}

// Value noise with cells of `cell` pixels.
float Noise(uint32_t x, uint32_t y, uint32_t cell, uint32_t seed) {
  // Blends the values at the four corners of the cell holding the pixel; neighbouring cells share
  // corners, so the result is continuous. With cell 16 and x = 20, cx is 1, the fraction 4/16 is
  // eased to about 0.156, and corner 2 gets that weight against 0.844 for corner 1. The result
  // stays within about -0.5 to 0.5, and cell must not be 0.
  const uint32_t cx = x / cell, cy = y / cell;
  const float fx = Smooth(static_cast<float>(x % cell) / static_cast<float>(cell));
  const float fy = Smooth(static_cast<float>(y % cell) / static_cast<float>(cell));
  const float top = Lattice(cx, cy, seed) * (1 - fx) + Lattice(cx + 1, cy, seed) * fx;
  const float bottom = Lattice(cx, cy + 1, seed) * (1 - fx) + Lattice(cx + 1, cy + 1, seed) * fx;
  return top * (1 - fy) + bottom * fy;
}

// Limits before rounding, so the cast always fits: -12.3 gives 0, 254.6 gives 255 and 300 gives
// 255.
uint8_t Clamp(float v) {
  return static_cast<uint8_t>(std::lround(std::fmin(255.f, std::fmax(0.f, v))));
}

// TIFFClose also writes out pending data and the directory, so the file is complete only once the
// owner has run this.
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

int Usage() {
  std::fprintf(
      stderr,
      "usage: ardentile-sample OUT.tif|OUT.png WIDTH HEIGHT [--seed N] [--channels 3|4] "
      "[--rows-per-strip N] [--bits 8|16] [--raw OUT.rgb]\n"
      "Writes a photo-like TIFF (8 or 16 bits a sample) or 8-bit PNG; --raw also writes the "
      "pixels as plain 8-bit RGB bytes.\n");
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
  int bits = 8;
  // Options come as name and value pairs, hence the step of two; a repeated option keeps its last
  // value.
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seed")
      seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (option == "--channels")
      channels = std::atoi(argv[i + 1]);
    else if (option == "--rows-per-strip")
      rowsPerStrip = std::strtol(argv[i + 1], nullptr, 10);
    else if (option == "--bits")
      bits = std::atoi(argv[i + 1]);
    else if (option == "--raw")
      rawOut = argv[i + 1];
    else
      return Usage();
  }
  // strtol gives 0 for text that is not a number, so such sizes fail here too.
  if (width < 1 || height < 1 || width > 1000000 || height > 1000000 ||
      (channels != 3 && channels != 4) || rowsPerStrip < 1 || (bits != 8 && bits != 16))
    return Usage();
  // The match is case-sensitive, and any other ending selects TIFF.
  const bool png = out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0;
  if (png && bits != 8) return Usage();

  // Classic TIFF while it can hold the pixels; BigTIFF only past its 4 GiB offsets.
  const bool big = static_cast<double>(width) * height * channels * bits / 8 > 4.0e9;
  // Only the owners for the chosen format get filled; a null unique_ptr skips its deleter, so
  // every early return releases just what was opened.
  std::unique_ptr<TIFF, TiffCloser> tiff;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> encoder(nullptr, &spng_ctx_free);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pngFile(nullptr, &std::fclose);
  if (png) {
    pngFile.reset(std::fopen(out.c_str(), "wb"));
    encoder.reset(spng_ctx_new(SPNG_CTX_ENCODER));
    spng_ihdr header{static_cast<uint32_t>(width),
                     static_cast<uint32_t>(height),
                     8,
                     static_cast<uint8_t>(channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                                        : SPNG_COLOR_TYPE_TRUECOLOR),
                     0,
                     0,
                     0};
    // The order matters: the null checks stop the chain before libspng gets a null pointer, and
    // the header must be set before encoding starts. Passing no pixels with the progressive flag
    // only prepares for the rows fed in below, and the finalize flag has the PNG ended after the
    // last one.
    if (!pngFile || !encoder || spng_set_png_file(encoder.get(), pngFile.get()) != 0 ||
        spng_set_ihdr(encoder.get(), &header) != 0 ||
        spng_set_option(encoder.get(), SPNG_IMG_COMPRESSION_LEVEL, 1) != 0 ||
        spng_encode_image(encoder.get(), nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
      std::fprintf(stderr, "ardentile-sample: cannot create %s\n", out.c_str());
      return 1;
    }
  } else {
    // "w8" asks libtiff for BigTIFF. 40000 x 40000 with 3 channels of 8 bits is 4.8e9 bytes and
    // gets it; 16000 x 8000 is 384 million and stays classic.
    tiff.reset(TIFFOpen(out.c_str(), big ? "w8" : "w"));
  }
  if (!png && !tiff) {
    std::fprintf(stderr, "ardentile-sample: cannot create %s\n", out.c_str());
    return 1;
  }
  TIFF* t = tiff.get();
  // Null when writing PNG. The tags must be set before the first scanline, as libtiff fixes the
  // layout then.
  if (t != nullptr) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
    // RGB accounts for three samples, so the fourth has to be declared; unassociated means the
    // colours are not multiplied by alpha.
    if (channels == 4) {
      const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> raw(nullptr, &std::fclose);
  if (!rawOut.empty()) {
    raw.reset(std::fopen(rawOut.c_str(), "wb"));
    if (!raw) {
      std::fprintf(stderr, "ardentile-sample: cannot create %s\n", rawOut.c_str());
      return 1;
    }
  }

  // Buffers hold a single row and are reused, so memory grows with the width but not the height.
  std::vector<uint8_t> line(static_cast<std::size_t>(width) * channels);
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
  // 16-bit samples repeat the 8-bit ones (v × 257), which narrow back to exactly them.
  std::vector<uint16_t> wide(bits == 16 ? line.size() : 0);
  for (uint32_t y = 0; y < static_cast<uint32_t>(height); ++y) {
    for (uint32_t x = 0; x < static_cast<uint32_t>(width); ++x) {
      // A landscape: sky with clouds above a wavy horizon, textured ground below with dark
      // blobs of vegetation whose sharp edges JPEG must spend bits on.
      const float horizon = 0.45f * static_cast<float>(height) +
                            0.12f * static_cast<float>(height) * Noise(x, 0, 2048, seed + 1) +
                            40.0f * Noise(x, 0, 128, seed + 2);
      const float grain = static_cast<float>(Hash(x, y, seed + 99) & 0xFF) / 255.0f - 0.5f;
      // The weights bound this to about -1 to 1 (0.5 + 0.3 + 0.2). Each noise layer has its own
      // seed offset, which keeps the patterns from lining up.
      const float detail = Noise(x, y, 16, seed + 3) + 0.6f * Noise(x, y, 4, seed + 4) +
                           0.4f * Noise(x, y, 2, seed + 5);
      float r, g, b;
      // The horizon noise uses a fixed y of 0, so each column has one horizon. At height 8000 it
      // lies at 3600, give or take 480 and 20 rows.
      if (static_cast<float>(y) < horizon) {
        const float up = static_cast<float>(y) / std::max(horizon, 1.0f);
        // Negative sums become 0, which leaves patches of clear sky between the clouds.
        const float cloud =
            std::fmax(0.0f, Noise(x, y, 512, seed + 6) + 0.5f * Noise(x, y, 128, seed + 7) +
                                0.25f * Noise(x, y, 32, seed + 8));
        // The up term brightens red from 70 at the top towards 160 at the horizon. Thick cloud can
        // overshoot 255, and Clamp cuts it to white.
        r = 70 + 90 * up + 400 * cloud;
        g = 120 + 70 * up + 380 * cloud;
        b = 200 + 30 * up + 300 * cloud;
      } else {
        const float field = Noise(x, y, 1024, seed + 9) + 0.5f * Noise(x, y, 256, seed + 10);
        const float blob = Noise(x, y, 96, seed + 11) + 0.5f * Noise(x, y, 24, seed + 12);
        // A hard threshold rather than a blend, shared by all three channels so their edges fall
        // on the same pixel.
        const bool tree = blob > 0.18f;
        r = tree ? 30 + 60 * detail : 120 + 160 * field + 70 * detail;
        g = tree ? 55 + 80 * detail : 110 + 120 * field + 60 * detail;
        b = tree ? 25 + 40 * detail : 60 + 90 * field + 40 * detail;
      }
      r += 16 * grain + 4 * detail;
      g += 16 * grain + 4 * detail;
      b += 16 * grain + 4 * detail;
      uint8_t* pixel = &line[static_cast<std::size_t>(x) * channels];
      pixel[0] = Clamp(r);
      pixel[1] = Clamp(g);
      pixel[2] = Clamp(b);
      if (channels == 4) pixel[3] = 255;
      // Copies three bytes even with four channels, so the raw output never contains alpha.
      std::memcpy(&rgb[static_cast<std::size_t>(x) * 3], pixel, 3);
    }
    // Does nothing for 8-bit output, where wide is empty; 255 becomes 65535.
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint16_t>(line[i] * 257);
    // After the last row libspng returns its end-of-image code instead of 0, so zero alone cannot
    // mark success there. TIFFWriteScanline returns 1 on success.
    const bool written =
        png ? spng_encode_row(encoder.get(), line.data(), line.size()) == 0 ||
                  y + 1 == static_cast<uint32_t>(height)
            : TIFFWriteScanline(t, bits == 16 ? static_cast<void*>(wide.data()) : line.data(), y,
                                0) == 1;
    if (!written) {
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
