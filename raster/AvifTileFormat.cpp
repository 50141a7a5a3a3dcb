// AVIF tiles through libavif (its AV1 encoder, libaom on Debian): lossy at the job's quality,
// 4:2:0 or 4:4:4 chroma, alpha kept when given, an ICC profile carried as the image's own.
#include <avif/avif.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "raster/TileFormat.h"

namespace ardentile {
namespace {

struct TImageDeleter {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct TEncoderDeleter {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct TDecoderDeleter {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using TImage = std::unique_ptr<avifImage, TImageDeleter>;

struct TOutput {
  avifRWData Data = AVIF_DATA_EMPTY;
  TOutput() = default;
  ~TOutput() { avifRWDataFree(&Data); }
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;
};

struct TRgbPixels {
  avifRGBImage Rgb{};
  ~TRgbPixels() { avifRGBImageFreePixels(&Rgb); }
};

// libavif 0.11 takes AV1 quantizers (0 best to 63 worst), not a quality; this is the mapping
// its later versions apply to their quality setting.
int Quantizer(int quality) {
  const int q = quality < 1 || quality > 100 ? 90 : quality;
  return ((100 - q) * 63 + 50) / 100;
}

// The speed of libaom's encoder, 0 (slowest) to 10. 8 encodes a 256-pixel tile in a few
// milliseconds; the slower settings save a few percent of bytes at several times the time.
constexpr int kSpeed = 8;

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

// An AVIF file is a row of boxes, each giving its own length (or, when that reads 1, a 64-bit
// one after its type): whole when the first is its file type and the lengths add up to the
// file's end.
bool BoxesEndAtTheEnd(const TFileView& file) {
  uint64_t at = 0;
  for (int box = 0; at < file.Size(); ++box) {
    std::array<uint8_t, 16> head{};
    const uint64_t room = std::min<uint64_t>(head.size(), file.Size() - at);
    if (room < 8 || !file.ReadAt(at, std::span(head.data(), room))) return false;
    if (box == 0 && std::string_view(reinterpret_cast<const char*>(head.data()) + 4, 4) != "ftyp")
      return false;
    uint64_t length = BigEndian32(head.data());
    if (length == 1 && room == 16)
      length = uint64_t{BigEndian32(head.data() + 8)} << 32 | BigEndian32(head.data() + 12);
    if (length < 8) return false;
    at += length;
  }
  return at == file.Size();
}

void Check(avifResult result, const char* action) {
  if (result != AVIF_RESULT_OK)
    throw TFailure({.Action = action, .Reason = std::string(avifResultToString(result)) + "."});
}

TImage YuvImage(const TTilePixels& pixels, const TTileEncoding& encoding) {
  const avifPixelFormat layout =
      encoding.FullChroma ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420;
  TImage image(
      avifImageCreate(static_cast<int>(pixels.Width), static_cast<int>(pixels.Height), 8, layout));
  if (!image) throw TFailure({.Action = "Cannot encode AVIF", .Reason = "Out of memory."});
  // Full range, as JPEG's YCbCr: the 8-bit RGB values keep all their steps.
  image->yuvRange = AVIF_RANGE_FULL;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = pixels.Channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.pixels = const_cast<uint8_t*>(pixels.Data);  // read only: libavif converts from it
  rgb.rowBytes = static_cast<uint32_t>(pixels.Stride);
  Check(avifImageRGBToYUV(image.get(), &rgb), "Cannot encode AVIF");
  if (!encoding.Icc.empty())
    avifImageSetProfileICC(image.get(), encoding.Icc.data(), encoding.Icc.size());
  return image;
}

class TAvifTileFormat final : public TTileFormat {
 public:
  std::string_view Name() const override { return "avif"; }
  std::string_view Extension() const override { return "avif"; }
  std::string_view Title() const override { return "AVIF"; }
  std::string_view MediaType() const override { return "image/avif"; }
  bool TakesChroma() const override { return true; }
  bool KeepsAlpha() const override { return true; }
  uint32_t LargestSide() const override { return AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT; }
  std::vector<uint8_t> Encode(const TTilePixels& pixels,
                              const TTileEncoding& encoding) const override {
    const TImage image = YuvImage(pixels, encoding);
    std::unique_ptr<avifEncoder, TEncoderDeleter> encoder(avifEncoderCreate());
    if (!encoder) throw TFailure({.Action = "Cannot encode AVIF", .Reason = "Out of memory."});
    // The job's workers already run one tile each on every core.
    encoder->maxThreads = 1;
    encoder->speed = kSpeed;
    encoder->minQuantizer = encoder->maxQuantizer = Quantizer(encoding.Quality);
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    TOutput output;
    Check(avifEncoderWrite(encoder.get(), image.get(), &output.Data), "Cannot encode AVIF");
    return std::vector<uint8_t>(output.Data.data, output.Data.data + output.Data.size);
  }
  TDecodedTile Decode(std::span<const uint8_t> file) const override {
    std::unique_ptr<avifDecoder, TDecoderDeleter> decoder(avifDecoderCreate());
    const TImage image(avifImageCreateEmpty());
    if (!decoder || !image)
      throw TFailure({.Action = "Cannot decode AVIF", .Reason = "Out of memory."});
    Check(avifDecoderReadMemory(decoder.get(), image.get(), file.data(), file.size()),
          "Cannot decode AVIF");
    TRgbPixels rgb;
    avifRGBImageSetDefaults(&rgb.Rgb, image.get());
    rgb.Rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.Rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb.Rgb);
    Check(avifImageYUVToRGB(image.get(), &rgb.Rgb), "Cannot decode AVIF");
    TDecodedTile tile;
    tile.Width = image->width;
    tile.Height = image->height;
    tile.Rgba.resize(std::size_t{tile.Width} * tile.Height * 4);
    for (uint32_t y = 0; y < tile.Height; ++y)
      std::copy_n(rgb.Rgb.pixels + std::size_t{y} * rgb.Rgb.rowBytes, std::size_t{tile.Width} * 4,
                  tile.Rgba.data() + std::size_t{y} * tile.Width * 4);
    return tile;
  }
  bool LooksWhole(const TFileView& file) const override { return BoxesEndAtTheEnd(file); }
};

}  // namespace

const TTileFormat& AvifTileFormat() {
  static const TAvifTileFormat format;
  return format;
}

}  // namespace ardentile
