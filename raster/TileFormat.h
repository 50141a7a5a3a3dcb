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

// The row filter of PNG tiles: one for every row, or Adaptive, libpng's choice per row among
// all five (smaller files of photographs, at about twice the time).
enum class TPngFilter { None, Sub, Up, Average, Paeth, Adaptive };

// zlib's strategy for PNG tiles.
enum class TPngStrategy { Default, Filtered, HuffmanOnly, Rle };

// PNG tiles' compression. The defaults are the fastest settings measured (bench/tile-codecs.sh,
// CPU time per tile on one thread) whose files of photo-like tiles are not more than 5 %
// larger in total than those of libvips' defaults (zlib level 6, no filter), and which do not
// lose on smooth pictures either: the Up filter with zlib's level 1. On the level-0 tiles of a
// 4000 x 2000 photo-like sample they take about 2.5 to 3.7 ms a tile against vips' 9 to 12 ms
// and libpng's own choice (every filter, level 6) 16 to 19 ms, for 0.92 of vips' bytes; on
// smooth ramps 0.14 of vips' bytes. zlib's run-length and Huffman-only strategies, and no
// filter at level 1, are as fast on photographs but 1.1 to 1.3 times vips' size on smooth
// pictures; libpng's choice per row at level 1 is 1.6 times slower for 2 % less. libspng
// with the same settings writes the same bytes in the same time (zlib's work is the time).
struct TPngEncoding {
  int Level = 1;  // zlib, 0 to 9
  TPngFilter Filter = TPngFilter::Up;
  TPngStrategy Strategy = TPngStrategy::Default;
};

// How a job's tiles are encoded, handed to each encoder with the pixels.
struct TTileEncoding {
  int Quality = 90;              // JPEG and WebP, 1 to 100
  bool FullChroma = false;       // JPEG: 4:4:4 instead of 4:2:0
  std::span<const uint8_t> Icc;  // a colour profile to embed; empty for none
  TPngEncoding Png;
  // libwebp's method, 0 (fastest) to 6 (smallest). 1, measured as the PNG settings were: a
  // third of the CPU time of libwebp's and libvips' default 4 at Q90, 0.99 of its bytes on
  // photo-like tiles and 1.04 on smooth ones, 0.3 dB less PSNR (so about 3 % more bytes at
  // equal PSNR). Method 0 is a little faster but 1.09 times the bytes on smooth pictures.
  int WebpMethod = 1;

  // The quality of every JPEG of the job; one outside 1..100 is written as 90.
  void SetJpegQuality(int quality) { Quality = quality; }
};

// A decoded tile, 4 channels RGBA (alpha 255 where the file has none).
struct TDecodedTile {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Rgba;
};

// A file read at any offset, for a format to check its ends without decoding it.
class TFileView {
 public:
  virtual ~TFileView() = default;
  virtual uint64_t Size() const = 0;
  // Whether all of `out` was read, from `offset` on.
  virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) const = 0;
};

// One tile file format: everything the job, the layouts, the command line and the window
// ask of it. One file per format, listed in TileFormats; safe to use from several threads at
// once.
class TTileFormat {
 public:
  virtual ~TTileFormat() = default;
  // The command line's name (jpeg, webp, png).
  virtual std::string_view Name() const = 0;
  // The file extension, without the dot.
  virtual std::string_view Extension() const = 0;
  // The name as people write it (JPEG, WebP), for the window's choice and the help.
  virtual std::string_view Title() const = 0;
  // The media type descriptors name its files by (image/jpeg).
  virtual std::string_view MediaType() const = 0;
  // Whether its files take the choice of 4:2:0 or 4:4:4 chroma.
  virtual bool TakesChroma() const = 0;
  // Whether the files carry an alpha channel when given 4 channels.
  virtual bool KeepsAlpha() const = 0;
  // The most pixels a side of a picture its library writes, and its readers take by default:
  // a whole level as one picture may be far wider than a tile.
  virtual uint32_t LargestSide() const = 0;
  // Throws TFailure "Cannot encode ..." when the library refuses.
  virtual std::vector<uint8_t> Encode(const TTilePixels& pixels,
                                      const TTileEncoding& encoding) const = 0;
  // Throws TFailure "Cannot decode ..." for data it cannot decode.
  virtual TDecodedTile Decode(std::span<const uint8_t> file) const = 0;
  // Whether the file was written to its end: it starts with the format's signature and ends
  // where the format says it ends. Tiles are not synced before a state counts them, so a
  // power loss can leave one cut short under its final name; this finds that cheaply.
  virtual bool LooksWhole(const TFileView& file) const = 0;
};

// What formats check their files by: the bytes at a file's start, and at its end.
bool StartsWith(const TFileView& file, std::string_view bytes);
bool EndsWith(const TFileView& file, std::string_view bytes);

const std::vector<const TTileFormat*>& TileFormats();
// nullptr for a name no format has (names compare without case; "jpg" finds jpeg).
const TTileFormat* FindTileFormat(std::string_view name);

}  // namespace ardentile
