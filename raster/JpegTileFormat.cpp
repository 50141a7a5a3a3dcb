// JPEG tiles through libjpeg(-turbo): baseline, libjpeg's defaults, the quality with
// force-baseline, 4:2:0 or 4:4:4 chroma, and an optional ICC profile.
#include <cstdlib>
#include <memory>
#include <string>

#include "raster/JpegErrors.h"
#include "raster/TileFormat.h"

namespace ardentile {
namespace {

struct TFreeMemory {
  void operator()(unsigned char* buffer) const { std::free(buffer); }
};

// Everything libjpeg owns lives in this frame, so a longjmp out of the library skips no
// destructor: the caller releases it after the jump.
struct TCompression {
  TJpegErrors Errors{};
  jpeg_compress_struct Info{};
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  ~TCompression() {
    jpeg_destroy_compress(&Info);
    std::free(Buffer);
  }
};

bool Compress(TCompression& c, const TTilePixels& pixels, const TTileEncoding& encoding) {
  // A damaged tile read back must not pass for a good one, nor one written.
  c.Info.err = InstallJpegErrors(c.Errors, TJpegWarnings::Fatal);
  if (setjmp(c.Errors.Jump) != 0) return false;
  jpeg_create_compress(&c.Info);
  jpeg_mem_dest(&c.Info, &c.Buffer, &c.Size);
  c.Info.image_width = pixels.Width;
  c.Info.image_height = pixels.Height;
  c.Info.input_components = pixels.Channels;
  c.Info.in_color_space = pixels.Channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
  jpeg_set_defaults(&c.Info);
  jpeg_set_quality(&c.Info, encoding.Quality, TRUE);
  if (encoding.FullChroma) {
    c.Info.comp_info[0].h_samp_factor = 1;
    c.Info.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&c.Info, TRUE);
  if (!encoding.Icc.empty())
    jpeg_write_icc_profile(&c.Info, encoding.Icc.data(),
                           static_cast<unsigned int>(encoding.Icc.size()));
  while (c.Info.next_scanline < c.Info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.Data + pixels.Stride * c.Info.next_scanline);
    jpeg_write_scanlines(&c.Info, &row, 1);
  }
  jpeg_finish_compress(&c.Info);
  return true;
}

struct TDecompression {
  TJpegErrors Errors{};
  jpeg_decompress_struct Info{};
  TDecodedTile Tile;
  ~TDecompression() { jpeg_destroy_decompress(&Info); }
};

bool Decompress(TDecompression& d, std::span<const uint8_t> file) {
  d.Info.err = InstallJpegErrors(d.Errors, TJpegWarnings::Fatal);
  if (setjmp(d.Errors.Jump) != 0) return false;
  jpeg_create_decompress(&d.Info);
  jpeg_mem_src(&d.Info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d.Info, TRUE);
  // Far above any tile, far below what a hostile header could claim.
  if (uint64_t{d.Info.image_width} * d.Info.image_height > (uint64_t{1} << 26)) {
    std::snprintf(d.Errors.Message, sizeof d.Errors.Message, "picture too large");
    return false;
  }
  d.Info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&d.Info);
  d.Tile.Width = d.Info.output_width;
  d.Tile.Height = d.Info.output_height;
  d.Tile.Rgba.resize(std::size_t{d.Tile.Width} * d.Tile.Height * 4);
  while (d.Info.output_scanline < d.Info.output_height) {
    JSAMPROW row = d.Tile.Rgba.data() + std::size_t{d.Tile.Width} * 4 * d.Info.output_scanline;
    jpeg_read_scanlines(&d.Info, &row, 1);
  }
  jpeg_finish_decompress(&d.Info);
  return true;
}

class TJpegTileFormat final : public TTileFormat {
 public:
  std::string_view Name() const override { return "jpeg"; }
  std::string_view Extension() const override { return "jpg"; }
  bool KeepsAlpha() const override { return false; }
  std::vector<uint8_t> Encode(const TTilePixels& pixels,
                              const TTileEncoding& encoding) const override {
    auto c = std::make_unique<TCompression>();
    if (!Compress(*c, pixels, encoding))
      throw TileFormatError(std::string("JPEG encoding failed: ") + c->Errors.Message);
    return std::vector<uint8_t>(c->Buffer, c->Buffer + c->Size);
  }
  TDecodedTile Decode(std::span<const uint8_t> file) const override {
    auto d = std::make_unique<TDecompression>();
    if (!Decompress(*d, file))
      throw TileFormatError(std::string("JPEG decoding failed: ") + d->Errors.Message);
    return std::move(d->Tile);
  }
};

}  // namespace

const TTileFormat& JpegTileFormat() {
  static const TJpegTileFormat format;
  return format;
}

}  // namespace ardentile
