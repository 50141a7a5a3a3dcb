// Writes the starting corpora of the fuzz targets with this program's own writers and
// libtiff: small files of every kind the readers take, one folder per target.
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layouts/ViewerAssets.h"
#include "raster/JpegCodec.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 24;
constexpr uint32_t kHeight = 20;

uint8_t Sample(uint32_t x, uint32_t y, uint32_t channel) {
  return static_cast<uint8_t>(channel == 3 ? 255 : (x * 11 + y * 7 + channel * 50) & 0xFF);
}

void Save(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct TTiffSeed {
  const char* name;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t samples = 3;
  uint16_t bits = 8;
  bool separate = false;
  bool tiled = false;
  bool big = false;
};

void WriteTiff(const fs::path& folder, const TTiffSeed& seed) {
  const fs::path path = folder / (std::string(seed.name) + ".tif");
  TIFF* tiff = TIFFOpen(path.c_str(), seed.big ? "w8" : "w");
  if (tiff == nullptr) return;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, seed.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, seed.samples);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, seed.compression);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               seed.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, seed.photometric);
  if (seed.samples == 4 && seed.photometric == PHOTOMETRIC_RGB) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (seed.compression == COMPRESSION_JPEG && seed.photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const uint32_t sampleBytes = seed.bits / 8u;
  const uint32_t planes = seed.separate ? seed.samples : 1;
  const uint32_t perPixel = seed.separate ? 1 : seed.samples;
  const auto fill = [&](std::vector<uint8_t>& buffer, uint32_t left, uint32_t top, uint32_t width,
                        uint32_t rows, uint32_t plane) {
    buffer.assign(static_cast<std::size_t>(width) * rows * perPixel * sampleBytes, 0);
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x)
        for (uint32_t c = 0; c < perPixel; ++c)
          for (uint32_t b = 0; b < sampleBytes; ++b)
            buffer[((y * width + x) * perPixel + c) * sampleBytes + b] =
                Sample(left + x, top + y, seed.separate ? plane : c);
  };
  std::vector<uint8_t> buffer;
  if (seed.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t top = 0; top < kHeight; top += 16)
        for (uint32_t left = 0; left < kWidth; left += 16) {
          fill(buffer, left, top, 16, 16, plane);
          TIFFWriteTile(tiff, buffer.data(), left, top, 0, static_cast<uint16_t>(plane));
        }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < kHeight; ++y) {
        fill(buffer, 0, y, kWidth, 1, plane);
        TIFFWriteScanline(tiff, buffer.data(), y, static_cast<uint16_t>(plane));
      }
  }
  TIFFClose(tiff);
}

std::string KroHeader(uint32_t width, uint32_t height, uint32_t bits) {
  std::string header = "KRO\x01";
  for (uint32_t field : {width, height, bits, 4u})
    for (int shift = 24; shift >= 0; shift -= 8)
      header += static_cast<char>((field >> shift) & 0xFF);
  return header;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  TIFFSetWarningHandler(nullptr);
  const fs::path root = argv[1];
  for (const char* target : {"kro", "tiff", "archive", "raster"})
    fs::create_directories(root / target);

  const TTiffSeed tiffs[] = {
      {"strips"},
      {"lzw", COMPRESSION_LZW},
      {"deflate", COMPRESSION_ADOBE_DEFLATE},
      {"packbits", COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, 4},
      {"jpeg-ycbcr", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR},
      {"jpeg-ycbcr-tiled", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 8, false, true},
      {"jpeg-rgb", COMPRESSION_JPEG},
      {"tiled", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, false, true},
      {"tiled-separate-lzw", COMPRESSION_LZW, PHOTOMETRIC_RGB, 4, 8, true, true},
      {"separate", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, true},
      {"bigtiff-deflate", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, 8, false, false, true},
      {"cmyk", COMPRESSION_NONE, PHOTOMETRIC_SEPARATED, 4},
      {"cmyk-tiled", COMPRESSION_PACKBITS, PHOTOMETRIC_SEPARATED, 4, 8, false, true},
      {"sixteen-bits", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 16},
  };
  for (const auto& seed : tiffs) WriteTiff(root / "tiff", seed);

  std::string pixels;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      for (uint32_t c = 0; c < 4; ++c) pixels += static_cast<char>(Sample(x, y, c));
  Save(root / "kro" / "eight-bits.kro", KroHeader(5, 3, 8) + pixels);
  Save(root / "kro" / "sixteen-bits.kro", KroHeader(5, 3, 16) + pixels + pixels);
  Save(root / "kro" / "cut-short.kro", KroHeader(5, 3, 8) + pixels.substr(0, 27));

  using ardentile::PackViewerEntry;
  Save(root / "archive" / "one-file.z",
       PackViewerEntry("", "PanoJS.html", "<html>page</html>\r\n"));
  Save(root / "archive" / "nested.z", PackViewerEntry("js\\lib\\", "viewer.js", "var v = 1;") +
                                          PackViewerEntry("css", "v.css", std::string(300, 'x')) +
                                          PackViewerEntry("", "OpenZoom.html", ""));
  Save(root / "archive" / "empty.z", "");

  std::vector<uint8_t> image;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (uint32_t c = 0; c < 3; ++c) image.push_back(Sample(x, y, c));
  for (const int quality : {10, 90}) {
    const auto jpeg = ardentile::EncodeJpeg(image.data(), kWidth, kHeight,
                                            ardentile::TJpegPixelOrder::RGB, quality);
    Save(root / "raster" / ("tile-q" + std::to_string(quality) + ".jpg"),
         std::string(jpeg.begin(), jpeg.end()));
  }
  const auto one = ardentile::EncodeJpeg(image.data(), 1, 1, ardentile::TJpegPixelOrder::BGR, 50);
  Save(root / "raster" / "one-pixel.jpg", std::string(one.begin(), one.end()));
  return 0;
}
