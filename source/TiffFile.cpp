#include "source/TiffFile.h"

#include <algorithm>
#include <cstring>

namespace ardentile {

TiffPtr OpenTiff(const std::string& path) {
  // "m": read strips with plain reads rather than mapping the whole file, so the pages of a
  // huge image never count against the process.
  return TiffPtr(TIFFOpen(path.c_str(), "rm"));
}

TTiffLineReader::TTiffLineReader(TiffPtr tiff, std::size_t lineSize)
    : tiff_(std::move(tiff)), lineSize_(lineSize) {
  const auto scanline =
      static_cast<std::size_t>(std::max<tmsize_t>(TIFFScanlineSize(tiff_.get()), 0));
  scratch_.resize(std::max(scanline, lineSize_));
}

TTiffLineReader::~TTiffLineReader() = default;

bool TTiffLineReader::ReadLine(uint32_t line, uint8_t* dst) {
  if (TIFFReadScanline(tiff_.get(), scratch_.data(), line, 0) != 1) return false;
  std::memcpy(dst, scratch_.data(), lineSize_);
  return true;
}

}  // namespace ardentile
