#include "source/TiffFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "source/VorelUtils.h"

namespace ardentile {

TiffPtr OpenTiff(const std::string& path) {
  // "m": read strips with plain reads rather than mapping the whole file, so the pages of a
  // huge image never count against the process.
  return TiffPtr(TIFFOpen(path.c_str(), "rm"));
}

bool SeekTiffDirectory(TIFF* tiff, uint64_t directory) {
  return (directory == 0 ? TIFFSetDirectory(tiff, 0) : TIFFSetSubDirectory(tiff, directory)) == 1;
}

TiffPtr OpenTiff(const std::string& path, uint64_t directory) {
  TiffPtr tiff = OpenTiff(path);
  if (tiff && directory != 0 && !SeekTiffDirectory(tiff.get(), directory)) tiff.reset();
  return tiff;
}

std::string UncompressedDataMissing(TIFF* tiff) {
  uint16_t compression = COMPRESSION_NONE;
  uint32_t height = 0;
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  struct stat info {};
  if (compression != COMPRESSION_NONE || height == 0 || ::fstat(TIFFFileno(tiff), &info) != 0)
    return {};
  const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  const char* const kind = tiled ? "tile" : "strip";
  uint32_t stripsPerPlane = 1;
  if (!tiled) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
    stripsPerPlane = height / rowsPerStrip + (height % rowsPerStrip != 0 ? 1 : 0);
  }
  const uint64_t tileBytes = tiled ? TIFFTileSize64(tiff) : 0;
  // Keeps the end named in the message within what it can print.
  constexpr uint64_t kHalfRange = std::numeric_limits<int64_t>::max() / 2;
  for (uint32_t strile = 0; strile < count; ++strile) {
    const uint64_t offset = TIFFGetStrileOffset(tiff, strile);
    const uint64_t stored = TIFFGetStrileByteCount(tiff, strile);
    // The last strip of a plane holds only the rows that are left.
    const uint64_t needed =
        tiled ? tileBytes
              : TIFFVStripSize64(
                    tiff, std::min(rowsPerStrip, height - strile % stripsPerPlane * rowsPerStrip));
    const auto which = [&] {
      return std::string(kind) + " " + FormatGrouped(strile + 1) + " of " + FormatGrouped(count);
    };
    if (stored == 0) return "its " + which() + " is missing";
    if (offset > fileSize || needed > fileSize - offset)
      return "its " + which() + " lies beyond the end of the file (it ends at byte " +
             FormatGrouped(static_cast<int64_t>(std::min<uint64_t>(offset, kHalfRange) +
                                                std::min<uint64_t>(needed, kHalfRange))) +
             ", the file has " + FormatGrouped(static_cast<int64_t>(fileSize)) + " bytes)";
  }
  return {};
}

namespace {

// The tags that decide how the rows come out of the file.
struct TLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  bool tiled = false;
  uint32_t tileWidth = 0;
  uint32_t tileLength = 0;
  uint32_t rowsPerStrip = 0;
  uint64_t directory = 0;

  // As delivered: a packed sample takes a byte of its own.
  uint32_t BytesPerSample() const { return Packed() ? 1u : bits / 8u; }
  uint32_t BytesPerPixel() const { return BytesPerSample() * samples; }
  bool Packed() const { return bits < 8; }
  // The bytes `count` samples take in a row of the file.
  uint64_t StoredBytes(uint64_t count) const { return (count * bits + 7) / 8; }
};

bool DeliverableBits(uint16_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 32 || bits == 64;
}

// Samples of fewer than 8 bits, packed from the high bit down, one to a byte.
void Unpack(const uint8_t* packed, uint8_t* out, std::size_t count, uint16_t bits) {
  const unsigned mask = (1u << bits) - 1;
  for (std::size_t i = 0, bit = 0; i < count; ++i, bit += bits)
    out[i] = static_cast<uint8_t>(packed[bit / 8] >> (8 - bits - bit % 8) & mask);
}

TLayout ReadLayout(TIFF* tiff) {
  TLayout layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
  layout.tiled = TIFFIsTiled(tiff) != 0;
  if (layout.tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.tileLength);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &layout.rowsPerStrip);
  }
  return layout;
}

// Allocates without zeroing; false instead of an exception when memory runs out.
template <typename T>
bool Reserve(std::unique_ptr<T[]>& buffer, uint64_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
  buffer.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]);
  return buffer != nullptr;
}

// The decoded samples of one sample plane, a row at a time.
class TPlaneRows {
 public:
  virtual ~TPlaneRows() = default;
  // Writes row `line` of sample plane `plane` to `out`; false when it cannot be had.
  virtual bool Read(TIFF* tiff, uint32_t line, uint16_t plane, uint8_t* out) = 0;
};

// Compressed strips, through libtiff's scanline interface. A compressed strip can only be
// decoded from its start: a row asked for out of order (where a resumed job or a shard starts)
// is reached by decoding the rows before it in its strip.
class TScanlineRows final : public TPlaneRows {
 public:
  TScanlineRows(const TLayout& layout, std::size_t rowBytes, std::unique_ptr<uint8_t[]> scratch)
      : rowsPerStrip_(std::max<uint32_t>(layout.rowsPerStrip, 1)),
        rowBytes_(rowBytes),
        scratch_(std::move(scratch)) {}

  bool Read(TIFF* tiff, uint32_t line, uint16_t plane, uint8_t* out) override {
    if (line != next_) {
      const uint32_t start = line - line % rowsPerStrip_;
      for (uint32_t row = next_ > start && next_ < line ? next_ : start; row < line; ++row)
        if (TIFFReadScanline(tiff, scratch_.get(), row, plane) != 1) return false;
    }
    if (TIFFReadScanline(tiff, scratch_.get(), line, plane) != 1) return false;
    next_ = line + 1;
    std::memcpy(out, scratch_.get(), rowBytes_);
    return true;
  }

 private:
  uint32_t rowsPerStrip_;
  std::size_t rowBytes_;
  uint32_t next_ = 0;
  // libtiff writes a whole scanline as it computes it, which a damaged or unusual file
  // can make longer than the line the header promised.
  std::unique_ptr<uint8_t[]> scratch_;
};

// Bytes of uncompressed rows read at once: one row of a wide image, many of a narrow one.
constexpr uint64_t kStoredChunkBytes = 256 << 10;

// Uncompressed strips, read a few rows at a time from where they lie in the file. libtiff's
// scanline interface would load each strip whole: for a wide image of 16-bit samples, many
// megabytes that the job would hold on top of its own.
class TStoredRows final : public TPlaneRows {
 public:
  TStoredRows(const TLayout& layout, std::size_t rowBytes, uint32_t chunkRows,
              std::unique_ptr<uint8_t[]> chunk)
      : height_(layout.height),
        rowsPerStrip_(std::clamp<uint32_t>(layout.rowsPerStrip, 1, layout.height)),
        rowBytes_(rowBytes),
        chunkRows_(chunkRows),
        chunk_(std::move(chunk)) {}

  bool Read(TIFF* tiff, uint32_t line, uint16_t plane, uint8_t* out) override {
    if (line >= height_) return false;
    if (plane != plane_ || line < top_ || line - top_ >= rows_) {
      rows_ = 0;
      if (!Load(tiff, line, plane)) return false;
    }
    // libtiff's own decoding of the stored bytes (the file's bit order and byte order become
    // the machine's), which leaves them as they were for the next time.
    const auto bytes = static_cast<tmsize_t>(rowBytes_);
    return TIFFReadFromUserBuffer(tiff, strip_, chunk_.get() + (line - top_) * rowBytes_, bytes,
                                  out, bytes) == 1;
  }

 private:
  // Reads the rows from `line` on, as many as the chunk holds, within the strip of `line`.
  bool Load(TIFF* tiff, uint32_t line, uint16_t plane) {
    const uint32_t strip = TIFFComputeStrip(tiff, line, plane);
    const uint32_t stripTop = line - line % rowsPerStrip_;
    const uint32_t stripEnd = stripTop + std::min(rowsPerStrip_, height_ - stripTop);
    const uint64_t skip = static_cast<uint64_t>(line - stripTop) * rowBytes_;
    // A strip whose byte count falls short holds the rows it has room for, as libtiff reads it.
    const uint64_t stored = TIFFGetStrileByteCount(tiff, strip);
    const uint64_t held = stored > skip ? (stored - skip) / rowBytes_ : 0;
    const uint32_t rows =
        static_cast<uint32_t>(std::min<uint64_t>({chunkRows_, stripEnd - line, held}));
    if (rows == 0) return false;
    const auto bytes = static_cast<tmsize_t>(rows * rowBytes_);
    const thandle_t handle = TIFFClientdata(tiff);
    const uint64_t at = TIFFGetStrileOffset(tiff, strip) + skip;
    if (TIFFGetSeekProc(tiff)(handle, at, SEEK_SET) != at ||
        TIFFGetReadProc(tiff)(handle, chunk_.get(), bytes) != bytes)
      return false;
    strip_ = strip;
    top_ = line;
    rows_ = rows;
    plane_ = plane;
    return true;
  }

  uint32_t height_;
  uint32_t rowsPerStrip_;
  std::size_t rowBytes_;
  uint32_t chunkRows_;
  std::unique_ptr<uint8_t[]> chunk_;  // the stored bytes of rows_ rows from top_
  uint32_t strip_ = 0;
  uint32_t top_ = 0;
  uint32_t rows_ = 0;
  uint16_t plane_ = 0;
};

// Rows of packed samples, one sample a byte.
class TUnpackedRows final : public TPlaneRows {
 public:
  TUnpackedRows(std::unique_ptr<TPlaneRows> packed, std::unique_ptr<uint8_t[]> row,
                std::size_t count, uint16_t bits)
      : packed_(std::move(packed)), row_(std::move(row)), count_(count), bits_(bits) {}

  bool Read(TIFF* tiff, uint32_t line, uint16_t plane, uint8_t* out) override {
    if (!packed_->Read(tiff, line, plane, row_.get())) return false;
    Unpack(row_.get(), out, count_, bits_);
    return true;
  }

 private:
  std::unique_ptr<TPlaneRows> packed_;
  std::unique_ptr<uint8_t[]> row_;
  std::size_t count_;
  uint16_t bits_;
};

// The rows of one plane of a strip file as stored, rowBytes each, with the memory they need;
// null when it cannot be had.
std::unique_ptr<TPlaneRows> MakeStoredRows(const TLayout& layout, uint64_t scanline,
                                           std::size_t rowBytes) {
  std::unique_ptr<uint8_t[]> buffer;
  if (layout.compression != COMPRESSION_NONE) {
    if (!Reserve(buffer, std::max<uint64_t>(scanline, rowBytes))) return nullptr;
    return std::make_unique<TScanlineRows>(layout, rowBytes, std::move(buffer));
  }
  const uint32_t stripRows = std::clamp<uint32_t>(layout.rowsPerStrip, 1, layout.height);
  const auto chunkRows = static_cast<uint32_t>(
      std::clamp<uint64_t>(kStoredChunkBytes / std::max<std::size_t>(rowBytes, 1), 1, stripRows));
  if (!Reserve(buffer, uint64_t{chunkRows} * rowBytes)) return nullptr;
  return std::make_unique<TStoredRows>(layout, rowBytes, chunkRows, std::move(buffer));
}

// The rows of one plane as delivered, `count` samples each.
std::unique_ptr<TPlaneRows> MakePlaneRows(const TLayout& layout, uint64_t scanline,
                                          std::size_t count) {
  const auto stored = static_cast<std::size_t>(layout.StoredBytes(count));
  auto rows = MakeStoredRows(layout, scanline, stored);
  if (!rows || !layout.Packed()) return rows;
  std::unique_ptr<uint8_t[]> row;
  if (!Reserve(row, stored)) return nullptr;
  return std::make_unique<TUnpackedRows>(std::move(rows), std::move(row), count, layout.bits);
}

// Strips with all samples together.
class TScanlineReader final : public TTiffLineReader {
 public:
  TScanlineReader(TiffPtr tiff, std::unique_ptr<TPlaneRows> rows)
      : tiff_(std::move(tiff)), rows_(std::move(rows)) {}

  bool ReadLine(uint32_t line, uint8_t* dst) override {
    return rows_->Read(tiff_.get(), line, 0, dst);
  }

 private:
  TiffPtr tiff_;
  std::unique_ptr<TPlaneRows> rows_;
};

// Strips stored one plane a sample. Each plane has a handle of its own, so that every
// decoder moves forward through its strips instead of starting a strip over for each row.
class TPlanesReader final : public TTiffLineReader {
 public:
  TPlanesReader(std::vector<TiffPtr> planes, std::vector<std::unique_ptr<TPlaneRows>> rows,
                const TLayout& layout, std::unique_ptr<uint8_t[]> plane)
      : planes_(std::move(planes)),
        rows_(std::move(rows)),
        width_(layout.width),
        sampleBytes_(layout.BytesPerSample()),
        plane_(std::move(plane)) {}

  bool ReadLine(uint32_t line, uint8_t* dst) override {
    const std::size_t pixelBytes = sampleBytes_ * planes_.size();
    for (std::size_t plane = 0; plane < planes_.size(); ++plane) {
      if (!rows_[plane]->Read(planes_[plane].get(), line, static_cast<uint16_t>(plane),
                              plane_.get()))
        return false;
      const uint8_t* from = plane_.get();
      uint8_t* to = dst + plane * sampleBytes_;
      for (uint32_t x = 0; x < width_; ++x, from += sampleBytes_, to += pixelBytes)
        std::memcpy(to, from, sampleBytes_);
    }
    return true;
  }

 private:
  std::vector<TiffPtr> planes_;
  std::vector<std::unique_ptr<TPlaneRows>> rows_;
  uint32_t width_;
  std::size_t sampleBytes_;
  std::unique_ptr<uint8_t[]> plane_;  // one row of one plane's samples
};

// Keeps one band of whole rows (a strip's or a row of tiles' worth) and serves rows from
// it, loading the band that holds a row when it is first asked for.
class TBandReader : public TTiffLineReader {
 public:
  bool ReadLine(uint32_t line, uint8_t* dst) final {
    if (line >= height_) return false;
    const uint32_t top = line - line % bandRows_;
    if (top != bandTop_) {
      bandTop_ = kNoBand;
      if (!LoadBand(top, std::min(bandRows_, height_ - top))) return false;
      bandTop_ = top;
    }
    CopyRow(line - top, dst);
    return true;
  }

 protected:
  TBandReader(uint32_t height, uint32_t bandRows) : height_(height), bandRows_(bandRows) {}
  virtual bool LoadBand(uint32_t top, uint32_t rows) = 0;
  virtual void CopyRow(uint32_t row, uint8_t* dst) const = 0;

 private:
  static constexpr uint32_t kNoBand = std::numeric_limits<uint32_t>::max();
  uint32_t height_;
  uint32_t bandRows_;
  uint32_t bandTop_ = kNoBand;
};

// Tiled files whose decoded samples are the colour: one row of tiles is decoded at a time
// into a band of TileLength rows, plane by plane when the samples are stored apart.
class TTileRowReader final : public TBandReader {
 public:
  TTileRowReader(TiffPtr tiff, const TLayout& layout, std::unique_ptr<uint8_t[]> band,
                 std::unique_ptr<uint8_t[]> tile, std::size_t tileRowBytes,
                 std::unique_ptr<uint8_t[]> unpacked)
      : TBandReader(layout.height, layout.tileLength),
        tiff_(std::move(tiff)),
        layout_(layout),
        band_(std::move(band)),
        tile_(std::move(tile)),
        tileRowBytes_(tileRowBytes),
        unpacked_(std::move(unpacked)) {}

 private:
  bool LoadBand(uint32_t top, uint32_t rows) override {
    const std::size_t pixelBytes = layout_.BytesPerPixel();
    const std::size_t sampleBytes = layout_.BytesPerSample();
    const bool separate = layout_.planar == PLANARCONFIG_SEPARATE;
    const uint16_t planes = separate ? layout_.samples : 1;
    for (uint32_t left = 0; left < layout_.width; left += layout_.tileWidth) {
      const uint32_t columns = std::min(layout_.tileWidth, layout_.width - left);
      for (uint16_t plane = 0; plane < planes; ++plane) {
        if (TIFFReadTile(tiff_.get(), tile_.get(), left, top, 0, plane) < 0) return false;
        for (uint32_t row = 0; row < rows; ++row) {
          const uint8_t* from = TileRow(row, separate);
          uint8_t* to =
              band_.get() + (static_cast<std::size_t>(row) * layout_.width + left) * pixelBytes;
          if (!separate) {
            std::memcpy(to, from, columns * pixelBytes);
            continue;
          }
          to += plane * sampleBytes;
          for (uint32_t x = 0; x < columns; ++x, from += sampleBytes, to += pixelBytes)
            std::memcpy(to, from, sampleBytes);
        }
      }
    }
    return true;
  }

  void CopyRow(uint32_t row, uint8_t* dst) const override {
    const std::size_t lineBytes = static_cast<std::size_t>(layout_.width) * layout_.BytesPerPixel();
    std::memcpy(dst, band_.get() + row * lineBytes, lineBytes);
  }

  // Row `row` of the tile just read, packed samples one to a byte.
  const uint8_t* TileRow(uint32_t row, bool separate) {
    const uint8_t* stored = tile_.get() + row * tileRowBytes_;
    if (!unpacked_) return stored;
    Unpack(stored, unpacked_.get(),
           std::size_t{layout_.tileWidth} * (separate ? 1u : layout_.samples), layout_.bits);
    return unpacked_.get();
  }

  TiffPtr tiff_;
  TLayout layout_;
  std::unique_ptr<uint8_t[]> band_;
  std::unique_ptr<uint8_t[]> tile_;
  std::size_t tileRowBytes_;
  std::unique_ptr<uint8_t[]> unpacked_;  // one row of a tile of packed samples
};

// Everything else libtiff can turn into colour (CMYK, YCbCr without JPEG, CIE L*a*b*, ...)
// goes through its RGBA conversion, one strip or one row of tiles at a time, in the order
// the rows are stored.
class TRgbaReader final : public TBandReader {
 public:
  TRgbaReader(TiffPtr tiff, const TLayout& layout, uint32_t bandRows, uint32_t pixelBytes)
      : TBandReader(layout.height, bandRows),
        tiff_(std::move(tiff)),
        width_(layout.width),
        pixelBytes_(pixelBytes) {}
  ~TRgbaReader() override {
    if (begun_) TIFFRGBAImageEnd(&image_);
  }

  bool Begin(uint64_t bandPixels, std::string& why) {
    char message[1024] = {};
    if (TIFFRGBAImageBegin(&image_, tiff_.get(), 1, message) != 1) {
      why = message;
      return false;
    }
    begun_ = true;
    image_.req_orientation = image_.orientation;
    if (!Reserve(band_, bandPixels)) {
      why = "not enough memory for one strip";
      return false;
    }
    return true;
  }

 private:
  bool LoadBand(uint32_t top, uint32_t rows) override {
    image_.row_offset = static_cast<int>(top);
    image_.col_offset = 0;
    return TIFFRGBAImageGet(&image_, band_.get(), width_, rows) == 1;
  }

  void CopyRow(uint32_t row, uint8_t* dst) const override {
    const uint32_t* from = band_.get() + static_cast<std::size_t>(row) * width_;
    for (uint32_t x = 0; x < width_; ++x, dst += pixelBytes_) {
      dst[0] = static_cast<uint8_t>(TIFFGetR(from[x]));
      dst[1] = static_cast<uint8_t>(TIFFGetG(from[x]));
      dst[2] = static_cast<uint8_t>(TIFFGetB(from[x]));
      if (pixelBytes_ == 4) dst[3] = static_cast<uint8_t>(TIFFGetA(from[x]));
    }
  }

  TiffPtr tiff_;
  uint32_t width_;
  uint32_t pixelBytes_;
  TIFFRGBAImage image_{};
  bool begun_ = false;
  std::unique_ptr<uint32_t[]> band_;
};

// Whether the decoded samples are the colour as they stand, the first three red, green, blue.
bool SamplesAreColour(const TLayout& layout) {
  if (!DeliverableBits(layout.bits)) return false;
  if (layout.compression == COMPRESSION_OJPEG) return layout.photometric == PHOTOMETRIC_RGB;
  return layout.photometric == PHOTOMETRIC_RGB || layout.photometric == PHOTOMETRIC_MINISBLACK ||
         layout.photometric == PHOTOMETRIC_MINISWHITE;
}

// Samples that a caller asking for them as stored converts itself: palette indices, ink and
// L*a*b*.
bool SamplesAreStored(const TLayout& layout) {
  if (layout.compression == COMPRESSION_OJPEG) return false;
  if (layout.photometric == PHOTOMETRIC_PALETTE)
    return layout.bits <= 16 && DeliverableBits(layout.bits);
  return (layout.bits == 8 || layout.bits == 16) &&
         (layout.photometric == PHOTOMETRIC_SEPARATED || layout.photometric == PHOTOMETRIC_CIELAB ||
          layout.photometric == PHOTOMETRIC_ICCLAB);
}

std::unique_ptr<TTiffLineReader> OpenScanlines(TiffPtr tiff, const std::string& path,
                                               const TLayout& layout, std::string& why) {
  const std::size_t lineSamples = static_cast<std::size_t>(layout.width) * layout.samples;
  const std::size_t sampleLineBytes =
      static_cast<std::size_t>(layout.width) * layout.BytesPerSample();
  const uint64_t scanline = TIFFScanlineSize64(tiff.get());
  const auto noMemory = [&] {
    why = "not enough memory for one line";
    return nullptr;
  };
  if (layout.planar != PLANARCONFIG_SEPARATE || layout.samples == 1) {
    if (scanline != layout.StoredBytes(lineSamples)) {
      why = "its lines do not hold the pixels its header promises";
      return nullptr;
    }
    auto rows = MakePlaneRows(layout, scanline, lineSamples);
    if (!rows) return noMemory();
    return std::make_unique<TScanlineReader>(std::move(tiff), std::move(rows));
  }
  if (scanline != layout.StoredBytes(layout.width)) {
    why = "its planes do not hold one sample a pixel";
    return nullptr;
  }
  std::vector<TiffPtr> planes;
  planes.push_back(std::move(tiff));
  while (planes.size() < layout.samples) {
    planes.push_back(OpenTiff(path, layout.directory));
    if (!planes.back()) {
      why = "it cannot be opened once for each of its planes";
      return nullptr;
    }
  }
  std::vector<std::unique_ptr<TPlaneRows>> rows;
  while (rows.size() < layout.samples) {
    rows.push_back(MakePlaneRows(layout, scanline, layout.width));
    if (!rows.back()) return noMemory();
  }
  std::unique_ptr<uint8_t[]> plane;
  if (!Reserve(plane, sampleLineBytes)) return noMemory();
  return std::make_unique<TPlanesReader>(std::move(planes), std::move(rows), layout,
                                         std::move(plane));
}

std::unique_ptr<TTiffLineReader> OpenTiles(TiffPtr tiff, const TLayout& layout, std::string& why) {
  const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
  const uint64_t tileRowBytes = TIFFTileRowSize64(tiff.get());
  const uint64_t tileBytes = TIFFTileSize64(tiff.get());
  const uint64_t tileRowSamples = uint64_t{layout.tileWidth} * (separate ? 1u : layout.samples);
  if (layout.tileWidth == 0 || layout.tileLength == 0 || tileBytes == 0 ||
      tileRowBytes != layout.StoredBytes(tileRowSamples) ||
      tileBytes < tileRowBytes * std::min(layout.tileLength, layout.height)) {
    why = "its tiles do not match its pixels";
    return nullptr;
  }
  const uint64_t bandBytes = static_cast<uint64_t>(std::min(layout.tileLength, layout.height)) *
                             layout.width * layout.BytesPerPixel();
  if (bandBytes + tileBytes > kTiffBandLimitBytes) {
    why = "one row of its tiles would take " + MiBText(bandBytes + tileBytes) + " of memory";
    return nullptr;
  }
  std::unique_ptr<uint8_t[]> band, tile, unpacked;
  if (!Reserve(band, bandBytes) || !Reserve(tile, tileBytes) ||
      (layout.Packed() && !Reserve(unpacked, tileRowSamples))) {
    why = "not enough memory for one row of its tiles";
    return nullptr;
  }
  return std::make_unique<TTileRowReader>(std::move(tiff), layout, std::move(band), std::move(tile),
                                          static_cast<std::size_t>(tileRowBytes),
                                          std::move(unpacked));
}

std::unique_ptr<TTiffLineReader> OpenRgba(TiffPtr tiff, const TLayout& layout, uint32_t pixelBytes,
                                          std::string& why) {
  char message[1024] = {};
  if (layout.bits != 8 || TIFFRGBAImageOK(tiff.get(), message) != 1) {
    why = layout.bits != 8 ? "its colours are not stored as red, green and blue"
                           : std::string(message);
    return nullptr;
  }
  // The conversion decodes whole strips or tiles: the band follows the file's own rows.
  uint32_t bandRows = layout.tiled ? layout.tileLength : layout.rowsPerStrip;
  bandRows = std::clamp<uint32_t>(bandRows, 1, layout.height);
  const uint64_t bandPixels = static_cast<uint64_t>(bandRows) * layout.width;
  const uint64_t decodeBytes =
      layout.tiled ? TIFFTileSize64(tiff.get()) : TIFFStripSize64(tiff.get());
  if (bandPixels * 4 + decodeBytes > kTiffBandLimitBytes) {
    why = "one strip of it would take " + MiBText(bandPixels * 4 + decodeBytes) + " of memory";
    return nullptr;
  }
  auto reader = std::make_unique<TRgbaReader>(std::move(tiff), layout, bandRows, pixelBytes);
  if (!reader->Begin(bandPixels, why)) return nullptr;
  return reader;
}

}  // namespace

std::unique_ptr<TTiffLineReader> OpenTiffLineReader(const std::string& path,
                                                    const TTiffShape& shape, std::string& why) {
  why.clear();
  TiffPtr tiff = OpenTiff(path, shape.Directory);
  if (!tiff) return nullptr;
  TLayout layout = ReadLayout(tiff.get());
  layout.directory = shape.Directory;
  const bool bitsAsChosen =
      shape.Bits == 0 ? layout.bits == 8 || layout.bits == 16 : layout.bits == shape.Bits;
  if (layout.width != shape.Width || layout.height != shape.Height || !bitsAsChosen ||
      !DeliverableBits(layout.bits) || layout.BytesPerPixel() != shape.BytesPerPixel) {
    why = "the file has changed since it was chosen";
    return nullptr;
  }
  why = UncompressedDataMissing(tiff.get());
  if (!why.empty()) return nullptr;
  // JPEG-compressed YCbCr is turned into RGB by libtiff's codec itself, at full resolution.
  if (layout.compression == COMPRESSION_JPEG && layout.photometric == PHOTOMETRIC_YCBCR &&
      layout.planar == PLANARCONFIG_CONTIG &&
      TIFFSetField(tiff.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1)
    layout.photometric = PHOTOMETRIC_RGB;
  std::unique_ptr<TTiffLineReader> reader;
  if (!SamplesAreColour(layout) && !(shape.StoredSamples && SamplesAreStored(layout)))
    reader = OpenRgba(std::move(tiff), layout, shape.BytesPerPixel, why);
  else if (layout.tiled)
    reader = OpenTiles(std::move(tiff), layout, why);
  else
    reader = OpenScanlines(std::move(tiff), path, layout, why);
  if (!reader && why.empty()) why = "its layout is not one libtiff can deliver";
  return reader;
}

}  // namespace ardentile
