#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ardentile {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens a TIFF for reading; empty when libtiff refuses it.
TiffPtr OpenTiff(const std::string& path);

// Delivers the rows of a TIFF one after another, samples interleaved as stored.
class TTiffLineReader {
 public:
  TTiffLineReader(TiffPtr tiff, std::size_t lineSize);
  ~TTiffLineReader();
  // Fills lineSize bytes of dst with row `line`; false when libtiff cannot deliver it.
  bool ReadLine(uint32_t line, uint8_t* dst);

 private:
  TiffPtr tiff_;
  std::size_t lineSize_;
  // libtiff writes a whole scanline as it computes it, which a damaged or unusual
  // file can make longer than the line the header promised.
  std::vector<uint8_t> scratch_;
};

}  // namespace ardentile
