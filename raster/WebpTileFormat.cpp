// WebP tiles through libwebp: lossy at the job's quality, alpha kept when given, an ICC
// profile added as its chunk through libwebpmux.
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <memory>
#include <string>

#include "raster/TileFormat.h"

namespace ardentile {
namespace {

// Owns what libwebp allocates inside the picture during import and encoding, so that the throws in
// Encode release it too.
struct TPicture {
  WebPPicture Picture{};
  TPicture() { WebPPictureInit(&Picture); }
  ~TPicture() { WebPPictureFree(&Picture); }
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
};

// Owns the growing buffer the encoded file is written to; bytes needed after its scope must be
// copied out.
struct TWriter {
  WebPMemoryWriter Writer{};
  TWriter() { WebPMemoryWriterInit(&Writer); }
  ~TWriter() { WebPMemoryWriterClear(&Writer); }
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;
};

struct TMuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

struct TWebpFree {
  void operator()(uint8_t* data) const { WebPFree(data); }
};

// Holds no fields: each call builds its own libwebp objects, so threads can share the one
// instance.
class TWebpTileFormat final : public TTileFormat {
 public:
  std::string_view Name() const override { return "webp"; }
  std::string_view Extension() const override { return "webp"; }
  std::string_view Title() const override { return "WebP"; }
  std::string_view MediaType() const override { return "image/webp"; }
  // Lossy WebP stores its colour as 4:2:0 only, so Encode does not look at FullChroma.
  bool TakesChroma() const override { return false; }
  bool KeepsAlpha() const override { return true; }
  uint32_t LargestSide() const override { return WEBP_MAX_DIMENSION; }
  // Imports the pixels, encodes them to memory and, only when a profile is given, wraps the result
  // in a second container with that profile. Every failure leaves as TFailure, with the cleanup
  // done by the owners declared on the way.
  std::vector<uint8_t> Encode(const TTilePixels& pixels,
                              const TTileEncoding& encoding) const override {
    WebPConfig config;
    if (!WebPConfigInit(&config))
      throw TFailure({.Action = "Cannot encode WebP", .Reason = "Library version mismatch."});
    config.quality = static_cast<float>(encoding.Quality);
    config.method = encoding.WebpMethod;
    TPicture picture;
    // The import reads the size from the picture, so both sides must be set before it.
    picture.Picture.width = static_cast<int>(pixels.Width);
    picture.Picture.height = static_cast<int>(pixels.Height);
    const int stride = static_cast<int>(pixels.Stride);
    const int imported = pixels.Channels == 4
                             ? WebPPictureImportRGBA(&picture.Picture, pixels.Data, stride)
                             : WebPPictureImportRGB(&picture.Picture, pixels.Data, stride);
    if (!imported) throw TFailure({.Action = "Cannot encode WebP", .Reason = "Out of memory."});
    TWriter writer;
    // WebPEncode hands its output to this callback piece by piece, and the callback finds the
    // buffer through custom_ptr; both must be set before the call.
    picture.Picture.writer = WebPMemoryWrite;
    picture.Picture.custom_ptr = &writer.Writer;
    if (!WebPEncode(&config, &picture.Picture))
      throw TFailure({.Action = "Cannot encode WebP",
                      .Reason = "Error " + std::to_string(picture.Picture.error_code) + "."});
    if (encoding.Icc.empty())
      return std::vector<uint8_t>(writer.Writer.mem, writer.Writer.mem + writer.Writer.size);

    std::unique_ptr<WebPMux, TMuxDeleter> mux(WebPMuxNew());
    // These views own nothing, and the 0 passed with them below tells the mux not to copy. The
    // writer's buffer and the caller's profile must therefore stay alive until the file is
    // assembled.
    const WebPData image{writer.Writer.mem, writer.Writer.size};
    const WebPData icc{encoding.Icc.data(), encoding.Icc.size()};
    WebPData assembled{};
    if (!mux || WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK ||
        WebPMuxSetChunk(mux.get(), "ICCP", &icc, 0) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
      throw TFailure(
          {.Action = "Cannot encode WebP", .Reason = "The colour profile cannot be added."});
    // The assembled file lies in a buffer of the library's own, separate from the writer's, so it
    // is copied out and then released.
    std::vector<uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return file;
  }
  TDecodedTile Decode(std::span<const uint8_t> file) const override {
    int width = 0, height = 0;
    std::unique_ptr<uint8_t, TWebpFree> rgba(
        WebPDecodeRGBA(file.data(), file.size(), &width, &height));
    if (!rgba) throw TFailure({.Action = "Cannot decode WebP"});
    TDecodedTile tile;
    tile.Width = static_cast<uint32_t>(width);
    tile.Height = static_cast<uint32_t>(height);
    // Four bytes a pixel with no padding between rows: a 256 x 256 tile gives 262144 bytes.
    tile.Rgba.assign(rgba.get(), rgba.get() + std::size_t{tile.Width} * tile.Height * 4);
    return tile;
  }
  // A RIFF file gives its own length after its first four bytes.
  bool LooksWhole(const TFileView& file) const override {
    // A file shorter than these 12 bytes fails the read and counts as not whole.
    std::array<uint8_t, 12> head{};
    if (!file.ReadAt(0, head) || !StartsWith(file, "RIFF") ||
        std::string_view(reinterpret_cast<const char*>(head.data()) + 8, 4) != "WEBP")
      return false;
    // The length is little-endian: bytes E8 03 00 00 give 1000.
    const uint32_t length = uint32_t{head[4]} | uint32_t{head[5]} << 8 | uint32_t{head[6]} << 16 |
                            uint32_t{head[7]} << 24;
    // The stored length leaves out the tag and the length field itself, 8 bytes, so 1000 needs a
    // file of exactly 1008. The sum is made in 64 bits because a length near the 32-bit limit
    // would wrap.
    return uint64_t{length} + 8 == file.Size();
  }
};

}  // namespace

const TTileFormat& WebpTileFormat() {
  static const TWebpTileFormat format;
  return format;
}

}  // namespace ardentile
