#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/Failure.h"

namespace ardentile {

// 8-bit pixels, rows top to bottom `Stride` bytes apart; 3 channels RGB or 4 RGBA.
struct TTilePixels {
  const uint8_t* Data = nullptr;
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::size_t Stride = 0;
  int Channels = 3;
};

// How a job's tiles are encoded, handed to each encoder with the pixels.
struct TTileEncoding {
  int Quality = 90;              // JPEG and WebP, 1 to 100
  bool FullChroma = false;       // JPEG: 4:4:4 instead of 4:2:0
  std::span<const uint8_t> Icc;  // a colour profile to embed; empty for none

  // The quality of every JPEG of the job; one outside 1..100 is written as 90.
  void SetJpegQuality(int quality) { Quality = quality; }
};

// A decoded tile, 4 channels RGBA (alpha 255 where the file has none).
struct TDecodedTile {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Rgba;
};

// One tile file format. One file per format, listed in TileFormats; safe to use from
// several threads at once.
class TTileFormat {
 public:
  virtual ~TTileFormat() = default;
  // The command line's name (jpeg, webp, png).
  virtual std::string_view Name() const = 0;
  // The file extension, without the dot.
  virtual std::string_view Extension() const = 0;
  // Whether the files carry an alpha channel when given 4 channels.
  virtual bool KeepsAlpha() const = 0;
  // Throws TFailure "Cannot encode ..." when the library refuses.
  virtual std::vector<uint8_t> Encode(const TTilePixels& pixels,
                                      const TTileEncoding& encoding) const = 0;
  // Throws TFailure "Cannot decode ..." for data it cannot decode.
  virtual TDecodedTile Decode(std::span<const uint8_t> file) const = 0;
};

const std::vector<const TTileFormat*>& TileFormats();
// nullptr for a name no format has (names compare without case; "jpg" finds jpeg).
const TTileFormat* FindTileFormat(std::string_view name);

}  // namespace ardentile
