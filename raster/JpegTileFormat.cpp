// JPEG tiles through the one JPEG codec: baseline, libjpeg's defaults, the quality with
// force-baseline, 4:2:0 or 4:4:4 chroma, and an optional ICC profile.
// jpeglib.h needs FILE declared first.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "raster/JpegCodec.h"
#include "raster/TileFormat.h"

namespace ardentile {
namespace {

class TJpegTileFormat final : public TTileFormat {
 public:
  std::string_view Name() const override { return "jpeg"; }
  std::string_view Extension() const override { return "jpg"; }
  std::string_view Title() const override { return "JPEG"; }
  std::string_view MediaType() const override { return "image/jpeg"; }
  bool TakesChroma() const override { return true; }
  bool KeepsAlpha() const override { return false; }
  uint32_t LargestSide() const override { return JPEG_MAX_DIMENSION; }
  std::vector<uint8_t> Encode(const TTilePixels& pixels,
                              const TTileEncoding& encoding) const override {
    return EncodeJpeg(pixels, pixels.Channels == 4 ? TJpegPixelOrder::RGBX : TJpegPixelOrder::RGB,
                      encoding);
  }
  TDecodedTile Decode(std::span<const uint8_t> file) const override {
    TJpegPicture picture = DecodeJpeg(file, TJpegPixelOrder::RGBX);
    return {static_cast<uint32_t>(picture.Width), static_cast<uint32_t>(picture.Height),
            std::move(picture.Pixels)};
  }
  // Start of image, and end of image last.
  bool LooksWhole(const TFileView& file) const override {
    return StartsWith(file, "\xFF\xD8\xFF") && EndsWith(file, "\xFF\xD9");
  }
};

}  // namespace

const TTileFormat& JpegTileFormat() {
  static const TJpegTileFormat format;
  return format;
}

}  // namespace ardentile
