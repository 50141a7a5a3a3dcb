#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ardentile {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens a TIFF for reading; empty when libtiff refuses it.
TiffPtr OpenTiff(const std::string& path);
// The same, at the directory that starts at byte `directory` (a page or a sub-IFD); 0 for the
// first.
TiffPtr OpenTiff(const std::string& path, uint64_t directory);
// Makes the directory that starts at byte `directory` (0 for the first) the current one.
bool SeekTiffDirectory(TIFF* tiff, uint64_t directory);

// Delivers the rows of a TIFF, samples interleaved, whatever the file's own layout: strips
// or tiles, one plane or one plane a sample, any compression libtiff decodes. Samples of 8
// bits or more come in the machine's byte order, as stored otherwise; samples of 1, 2 or 4
// bits one to a byte, their value unscaled. Rows are best asked for in order; memory stays
// within one strip or one row of tiles.
class TTiffLineReader {
 public:
  virtual ~TTiffLineReader() = default;
  // Fills width × bytes-a-pixel bytes of dst with row `line`; false when it cannot be had.
  virtual bool ReadLine(uint32_t line, uint8_t* dst) = 0;
};

// The most a reader may hold at once for one strip or one row of tiles: enough for tiles of
// 512 lines across 1,000,000 pixels of four samples, and a refusal for a header that claims
// tiles or strips no machine could hold.
inline constexpr uint64_t kTiffBandLimitBytes = uint64_t{2} << 30;

// Why the file cannot hold the pixels of its uncompressed strips or tiles (one that lies, in
// part or whole, beyond the end of the file, or is missing); empty when it can, or when the
// data is compressed and its size cannot be known before it is decoded.
std::string UncompressedDataMissing(TIFF* tiff);

// What the header check found, which the file must still show when it is opened.
struct TTiffShape {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t BytesPerPixel = 0;  // the samples of one pixel as they are delivered
  // Palette indices, CMYK ink and L*a*b* come as stored, for the caller to convert, instead
  // of through libtiff's own conversion to RGBA.
  bool StoredSamples = false;
  // The bits of a sample as stored; 0 for 8 or 16, all the window's header check takes.
  uint16_t Bits = 0;
  // Where the directory to read starts (OpenTiff); 0 for the first.
  uint64_t Directory = 0;
};

// A reader for a TIFF of that shape. Empty when the file cannot be delivered line by line:
// `why` then tells the user the reason, or stays empty when libtiff cannot open the file.
std::unique_ptr<TTiffLineReader> OpenTiffLineReader(const std::string& path,
                                                    const TTiffShape& shape, std::string& why);

}  // namespace ardentile
