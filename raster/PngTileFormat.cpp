// PNG tiles through libpng: lossless, RGB or RGBA, an optional iCCP profile.
#include <png.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "raster/TileFormat.h"

namespace ardentile {
namespace {

// libpng's write callback: the io pointer is the File vector that Write registered, so the PNG
// grows in memory with each call.
void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// libpng longjmps out of its calls on error; everything it owns lives in this frame's
// struct, released by the caller after the jump.
struct TPngWrite {
  // Both start null, which png_destroy_write_struct accepts, so the destructor also works when
  // either creation failed.
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::vector<uint8_t> File;
  ~TPngWrite() { png_destroy_write_struct(&Png, &Info); }
};

int Filters(TPngFilter filter) {
  switch (filter) {
    case TPngFilter::None:
      return PNG_FILTER_NONE;
    case TPngFilter::Sub:
      return PNG_FILTER_SUB;
    case TPngFilter::Up:
      return PNG_FILTER_UP;
    case TPngFilter::Average:
      return PNG_FILTER_AVG;
    case TPngFilter::Paeth:
      return PNG_FILTER_PAETH;
    case TPngFilter::Adaptive:
      // libpng then chooses a filter for each row by itself.
      return PNG_ALL_FILTERS;
  }
  return PNG_ALL_FILTERS;
}

int Strategy(TPngStrategy strategy) {
  switch (strategy) {
    case TPngStrategy::Default:
      return Z_DEFAULT_STRATEGY;
    case TPngStrategy::Filtered:
      return Z_FILTERED;
    case TPngStrategy::HuffmanOnly:
      return Z_HUFFMAN_ONLY;
    case TPngStrategy::Rle:
      return Z_RLE;
  }
  return Z_DEFAULT_STRATEGY;
}

// Must run before the first row is written, because libpng sets up its deflate stream from these
// values. Naming the strategy, even the default one, keeps libpng from deriving one from the
// filter.
void SetCompression(png_structp png, const TPngEncoding& settings) {
  png_set_filter(png, PNG_FILTER_TYPE_BASE, Filters(settings.Filter));
  png_set_compression_level(png, settings.Level);
  png_set_compression_strategy(png, Strategy(settings.Strategy));
}

// Returns false when a struct cannot be created or libpng reports an error; File may then hold
// part of a PNG and must not be used.
bool Write(TPngWrite& w, const TTilePixels& pixels, const TTileEncoding& encoding) {
  w.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (w.Png == nullptr) return false;
  w.Info = png_create_info_struct(w.Png);
  if (w.Info == nullptr) return false;
  // An error in a later libpng call comes back here with a non-zero value. The line needs w.Png to
  // exist, so the two creations above report failure by null instead.
  if (setjmp(png_jmpbuf(w.Png))) return false;
  png_set_write_fn(w.Png, &w.File, Append, NoFlush);
  SetCompression(w.Png, encoding.Png);
  // Only a channel count of 4 selects RGBA; any other is written as RGB, so its rows must hold 3
  // bytes a pixel.
  png_set_IHDR(w.Png, w.Info, pixels.Width, pixels.Height, 8,
               pixels.Channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The profile must be set before png_write_info, which writes the chunks that come ahead of the
  // pixels.
  if (!encoding.Icc.empty())
    png_set_iCCP(w.Png, w.Info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, encoding.Icc.data(),
                 static_cast<png_uint_32>(encoding.Icc.size()));
  png_write_info(w.Png, w.Info);
  for (uint32_t y = 0; y < pixels.Height; ++y)
    png_write_row(w.Png, pixels.Data + pixels.Stride * y);
  png_write_end(w.Png, nullptr);
  return true;
}

// Releases what png_image_begin_read_from_memory allocated, also when resizing the pixel buffer
// throws before the read is finished.
struct TPngImage {
  png_image Image{};
  ~TPngImage() { png_image_free(&Image); }
};

class TPngTileFormat final : public TTileFormat {
 public:
  std::string_view Name() const override { return "png"; }
  std::string_view Extension() const override { return "png"; }
  std::string_view Title() const override { return "PNG"; }
  std::string_view MediaType() const override { return "image/png"; }
  bool TakesChroma() const override { return false; }
  bool KeepsAlpha() const override { return true; }
  uint32_t LargestSide() const override { return PNG_USER_WIDTH_MAX; }
  std::vector<uint8_t> Encode(const TTilePixels& pixels,
                              const TTileEncoding& encoding) const override {
    auto w = std::make_unique<TPngWrite>();
    if (!Write(*w, pixels, encoding)) throw TFailure({.Action = "Cannot encode PNG"});
    return std::move(w->File);
  }
  TDecodedTile Decode(std::span<const uint8_t> file) const override {
    TPngImage image;
    image.Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image.Image, file.data(), file.size()))
      throw TFailure({.Action = "Cannot decode PNG", .Reason = image.Image.message});
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it: 256 x 256 in RGBA takes 262144 bytes.
    image.Image.format = PNG_FORMAT_RGBA;
    TDecodedTile tile;
    tile.Width = image.Image.width;
    tile.Height = image.Image.height;
    tile.Rgba.resize(PNG_IMAGE_SIZE(image.Image));
    // A row stride of 0 means rows without padding, matching the size above. No background colour
    // is needed, as the output keeps its alpha.
    if (!png_image_finish_read(&image.Image, nullptr, tile.Rgba.data(), 0, nullptr))
      throw TFailure({.Action = "Cannot decode PNG", .Reason = image.Image.message});
    return tile;
  }
  // The last chunk, IEND, is empty: its type, then its CRC.
  bool LooksWhole(const TFileView& file) const override {
    return StartsWith(file, "\x89PNG\r\n\x1A\n") && EndsWith(file, "IEND\xAE\x42\x60\x82");
  }
};

}  // namespace

// The object is made on the first call and shared by all callers; it has no state of its own.
const TTileFormat& PngTileFormat() {
  static const TPngTileFormat format;
  return format;
}

}  // namespace ardentile
