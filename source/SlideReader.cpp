// Whole-slide images through OpenSlide: every vendor format it opens (Aperio, Hamamatsu,
// Leica, MIRAX, Philips, Sakura, Trestle, Ventana), level 0 read in bands of whole tile rows,
// or of halves of one.
// A band is read by several threads at once, each a run of columns (OpenSlide may be called
// from any thread), while the band before it is handed out line by line; so two bands are
// held, whatever the slide's height. OpenSlide gives premultiplied ARGB; it is made straight
// RGBA here, and the transparent parts (outside the scanned regions) are laid over the
// output's background where every other reader's alpha is.
#include <openslide/openslide.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <new>

#include "source/DecodedImage.h"
#include "source/InputReader.h"
#include "source/TiffFile.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

struct TSlideClose {
  void operator()(openslide_t* slide) const { openslide_close(slide); }
};
using TSlide = std::unique_ptr<openslide_t, TSlideClose>;

// A band is sized to about this, in whole tile rows, unless one tile row is more.
constexpr uint64_t kBandBytes = uint64_t{8} << 20;
// Four readers keep the job's thread fed; each more holds its own decoding buffers and
// allocator arena for little gain (30000 × 30000: 255 MiB at four, 280 to 307 at eight).
// Fewer when the job is given fewer threads.
constexpr unsigned kMostReaders = 4;
// Columns one call reads, about: whole tiles, so that no tile is decoded for two runs, and
// few enough that each worker's buffer stays small.
constexpr uint32_t kRunColumns = 1024;

// Why the slide cannot be read: OpenSlide's error, or the fallback.
std::string SlideError(openslide_t* slide, const char* fallback) {
  const char* error = slide != nullptr ? openslide_get_error(slide) : nullptr;
  return error != nullptr ? std::string(error) : std::string(fallback);
}

// OpenSlide's premultiplied ARGB words (B, G, R, A in memory) as straight RGBA bytes.
void StraightRgba(const uint32_t* argb, std::size_t count, uint8_t* rgba) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4) {
    const uint32_t p = argb[i];
    const uint32_t a = p >> 24;
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (a != 255) {
      const auto straight = [a](uint32_t v) {
        return a == 0 ? 0u : std::min(255u, (v * 255u + a / 2) / a);
      };
      r = straight(r);
      g = straight(g);
      b = straight(b);
    }
    rgba[0] = static_cast<uint8_t>(r);
    rgba[1] = static_cast<uint8_t>(g);
    rgba[2] = static_cast<uint8_t>(b);
    rgba[3] = static_cast<uint8_t>(a);
  }
}

// The value of a property of the slide; empty when it has none.
std::string Property(openslide_t* slide, const char* name) {
  const char* value = openslide_get_property_value(slide, name);
  return value != nullptr ? std::string(value) : std::string();
}

class TSlideImage final : public TConvertedImage {
 public:
  std::string_view FormatName() const override { return "whole-slide image"; }
  std::vector<std::pair<std::string, std::string>> Properties() const override {
    return properties_;
  }

  uint32_t BandRows = 256;
  uint32_t RunWidth = kRunColumns;

  void KeepProperties(std::vector<std::pair<std::string, std::string>> properties) {
    properties_ = std::move(properties);
  }

 protected:
  bool OpenLines(const std::string& path, std::string& why) override {
    slide_.reset(openslide_open(path.c_str()));
    if (!slide_ || openslide_get_error(slide_.get()) != nullptr) {
      why = SlideError(slide_.get(), "OpenSlide cannot open it");
      slide_.reset();
      return false;
    }
    int64_t width = 0, height = 0;
    openslide_get_level0_dimensions(slide_.get(), &width, &height);
    if (width != Width || height != Height) {
      why = "the file has changed since it was chosen";
      return false;
    }
    // Every buffer is had here, once: memory allocated anew for each band by threads that
    // come and go stays with the allocator's arenas of those threads.
    const uint32_t runs = (Width + RunWidth - 1) / RunWidth;
    workers_ = std::max(1u, std::min<unsigned>({kMostReaders, DecoderThreads(), runs}));
    try {
      for (auto& band : bands_)
        band = std::make_unique_for_overwrite<uint8_t[]>(std::size_t{Width} * BandRows * 4);
      scratch_.assign(workers_, std::vector<uint32_t>(std::size_t{RunWidth} * BandRows));
    } catch (const std::bad_alloc&) {
      why = "not enough memory for two bands of " + std::to_string(BandRows) + " lines";
      return false;
    }
    band_ = -1;
    next_ = Fetch(0);
    return true;
  }

  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override {
    if (!slide_ || line >= Height) {
      why = "the line cannot be had";
      return false;
    }
    const int64_t band = line / BandRows;
    if (band != band_ && !Advance(band, why)) return false;
    const std::size_t row = std::size_t{Width} * 4;
    std::memcpy(samples, bands_[band % 2].get() + (line - band * BandRows) * row, row);
    return true;
  }

  void CloseLines() override {
    Settle();
    for (auto& band : bands_) band.reset();
    scratch_.clear();
    slide_.reset();
  }

 private:
  uint32_t RowsOf(int64_t band) const {
    return static_cast<uint32_t>(
        std::min<int64_t>(BandRows, int64_t{Height} - band * int64_t{BandRows}));
  }

  // Band `band` is read in the background into its buffer, the one the band before it does
  // not use; an empty future past the last band. The future gives why it could not be read.
  // A job of one thread reads each band on its own thread as its first line is asked for.
  std::future<std::string> Fetch(int64_t band) {
    if (band * int64_t{BandRows} >= Height) return {};
    const auto policy = DecoderThreads() > 1 ? std::launch::async : std::launch::deferred;
    return std::async(policy, [this, band] { return ReadBand(band); });
  }

  // No band is read any more: one under way is waited for, one not begun never begins.
  void Settle() {
    if (next_.valid() && next_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
      next_.wait();
    next_ = {};
  }

  // Makes `band` the current one: the next in order, fetched already, and the one after it
  // starts. Lines come in order, so any other band is read afresh.
  bool Advance(int64_t band, std::string& why) {
    if (band != band_ + 1 || !next_.valid()) {
      Settle();
      next_ = Fetch(band);
    }
    why = next_.get();
    band_ = why.empty() ? band : -1;
    if (!why.empty()) return false;
    next_ = Fetch(band + 1);
    return true;
  }

  std::string ReadBand(int64_t band) {
    const uint32_t rows = RowsOf(band);
    const int64_t top = band * int64_t{BandRows};
    uint8_t* pixels = bands_[band % 2].get();
    const uint32_t runs = (Width + RunWidth - 1) / RunWidth;
    const auto share = [&, this](unsigned w) {
      uint32_t* argb = scratch_[w].data();
      for (uint32_t run = w; run < runs; run += workers_) {
        const uint32_t left = run * RunWidth;
        const uint32_t width = std::min(RunWidth, Width - left);
        openslide_read_region(slide_.get(), argb, left, top, 0, width, rows);
        if (openslide_get_error(slide_.get()) != nullptr)
          return SlideError(slide_.get(), "OpenSlide cannot read it");
        for (uint32_t y = 0; y < rows; ++y)
          StraightRgba(argb + std::size_t{y} * width, width,
                       pixels + (std::size_t{y} * Width + left) * 4);
      }
      return std::string();
    };
    // This thread takes the first share.
    std::vector<std::future<std::string>> parts;
    for (unsigned w = 1; w < workers_; ++w)
      parts.push_back(std::async(std::launch::async, share, w));
    std::string why = share(0);
    for (auto& part : parts) {
      std::string failed = part.get();
      if (why.empty()) why = std::move(failed);
    }
    return why;
  }

  TSlide slide_;
  unsigned workers_ = 1;
  int64_t band_ = -1;
  // Band b lies in bands_[b % 2].
  std::array<std::unique_ptr<uint8_t[]>, 2> bands_;
  // Each worker's run of columns, as OpenSlide gives it.
  std::vector<std::vector<uint32_t>> scratch_;
  std::future<std::string> next_;
  std::vector<std::pair<std::string, std::string>> properties_;
};

// The side of level 0's tiles, across or down; 256 when OpenSlide does not say.
uint32_t TileSide(openslide_t* slide, const char* side) {
  const std::string given =
      Property(slide, (std::string("openslide.level[0].tile-") + side).c_str());
  const long value = given.empty() ? 0 : std::strtol(given.c_str(), nullptr, 10);
  return value > 0 && value <= 4096 ? static_cast<uint32_t>(value) : 256u;
}

// OpenSlide 3.4 keeps the tiles it has decoded in a cache of 32 MiB, which none of its calls
// sets (4.0 made it settable).
constexpr uint64_t kOpenSlideCacheBytes = uint64_t{32} << 20;

// Lines a band holds: whole tile rows of level 0, about kBandBytes, no more than the slide's.
// A tile row larger than that, which OpenSlide's cache holds with room to spare, is read in
// halves: the first decodes the row's tiles, the second copies them from the cache, and the
// two bands held are halves of rows. (Copying a quarter from the cache took a third of the
// time of decoding the row: quarters saved little more memory in the whole job, for more time.)
uint32_t BandRowsOf(openslide_t* slide, uint32_t width, uint32_t height) {
  const uint32_t tile = TileSide(slide, "height");
  const uint64_t tileRow = uint64_t{width} * 4 * tile;
  const uint64_t tiles = std::max<uint64_t>(1, kBandBytes / tileRow);
  const bool halves =
      tileRow > kBandBytes && tileRow <= kOpenSlideCacheBytes / 8 * 7 && tile % 2 == 0;
  return static_cast<uint32_t>(std::min<uint64_t>(tiles * tile / (halves ? 2 : 1), height));
}

// No compression of the TIFFs slides are kept in (JPEG, JPEG 2000, LZW, Deflate) stores
// this many pixels or more in one byte: a page whose blocks hold fewer bytes claims pixels
// its file does not have. OpenSlide shows missing tiles as transparent, so such a claim
// would be read to the end, wide bands and all.
constexpr uint64_t kMostPixelsAByte = 4096;
// A smaller page is read in moments whatever it holds: an empty label or mask is let be.
constexpr uint64_t kLeastCheckedPixels = uint64_t{1} << 24;

// OpenSlide allocates a tile's stored size as the file gives it before reading the tile, and
// ends the process when that memory cannot be had: a crafted count of gigabytes in a file
// of kilobytes must not reach it. A slide kept in a TIFF whose strips or tiles reach past
// the file's end, or hold too little for the pixels their page claims, is refused before
// OpenSlide reads one; other slides' files are its own.
bool BlocksHoldTheirPages(const std::string& path, std::string& why) {
  const TiffPtr tiff = OpenTiff(path);
  if (!tiff) return true;
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(0, GetFileSize64(path)));
  // A directory chain is kept from looping by libtiff; this bounds a long honest one.
  constexpr int kMostDirectories = 4096;
  for (int directory = 0; directory < kMostDirectories; ++directory) {
    const bool tiled = TIFFIsTiled(tiff.get()) != 0;
    const uint32_t blocks = tiled ? TIFFNumberOfTiles(tiff.get()) : TIFFNumberOfStrips(tiff.get());
    uint64_t stored = 0;
    for (uint32_t block = 0; block < blocks; ++block) {
      const uint64_t offset = TIFFGetStrileOffset(tiff.get(), block);
      const uint64_t bytes = TIFFGetStrileByteCount(tiff.get(), block);
      if (bytes > size || offset > size - bytes) {
        why = std::string("its ") + (tiled ? "tile " : "strip ") + std::to_string(block) +
              " of image " + std::to_string(directory) + " claims " + std::to_string(bytes) +
              " bytes, more than the file holds";
        return false;
      }
      stored += bytes;
    }
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (uint64_t{width} * height > std::max(kLeastCheckedPixels, stored * kMostPixelsAByte)) {
      why = "image " + std::to_string(directory) + " claims " + std::to_string(width) + " × " +
            std::to_string(height) + " pixels, but its " + (tiled ? "tiles" : "strips") +
            " hold only " + std::to_string(stored) + " bytes";
      return false;
    }
    if (TIFFReadDirectory(tiff.get()) != 1) break;
  }
  return true;
}

// What the properties file beside the descriptor tells: the vendor, the microns a pixel
// and the objective power where the slide gives them, then every property OpenSlide read.
std::vector<std::pair<std::string, std::string>> SlideProperties(openslide_t* slide) {
  std::vector<std::pair<std::string, std::string>> properties;
  for (const char* const* name = openslide_get_property_names(slide);
       name != nullptr && *name != nullptr; ++name)
    properties.emplace_back(*name, Property(slide, *name));
  return properties;
}

class TSlideReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "whole-slide (OpenSlide)"; }
  // A slide's files share their signatures with plain TIFF and text files: only OpenSlide,
  // looking at the file, tells.
  bool Recognises(std::span<const uint8_t>) const override { return false; }
  bool ClaimsFirst(const std::string& path) const override {
    const char* vendor = openslide_detect_vendor(path.c_str());
    // A tiled TIFF of no vendor's is the TIFF reader's.
    return vendor != nullptr && std::strcmp(vendor, "generic-tiff") != 0;
  }
  std::vector<std::string_view> Extensions() const override {
    return {".SVS", ".NDPI", ".VMS", ".VMU", ".SCN", ".MRXS", ".SVSLIDE", ".BIF"};
  }

  TInFileKind Kind() const override { return fkDecoded; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider&, const TInputPolicy&) const override {
    const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
      host.ShowMessage("Cannot read this whole-slide image: " + why);
      return std::nullopt;
    };
    std::string why;
    if (!BlocksHoldTheirPages(path, why)) return refuse(why);
    const TSlide slide(openslide_open(path.c_str()));
    if (!slide) return refuse("OpenSlide does not know its format");
    if (openslide_get_error(slide.get()) != nullptr)
      return refuse(SlideError(slide.get(), "OpenSlide cannot open it"));
    int64_t width = 0, height = 0;
    openslide_get_level0_dimensions(slide.get(), &width, &height);
    if (width <= 0 || height <= 0) return refuse("its full resolution has no size");
    if (width > UINT32_MAX || height > UINT32_MAX)
      return refuse("its full resolution, " + std::to_string(width) + " × " +
                    std::to_string(height) + ", is larger than this program reads");
    auto image = std::make_unique<TSlideImage>();
    image->Width = static_cast<uint32_t>(width);
    image->Height = static_cast<uint32_t>(height);
    image->BandRows = BandRowsOf(slide.get(), image->Width, image->Height);
    const uint32_t tile = TileSide(slide.get(), "width");
    image->RunWidth = std::min(image->Width, std::max(1u, kRunColumns / tile) * tile);
    // The band handed out, the one read meanwhile and each worker's run of columns.
    const uint64_t held = (2 * uint64_t{image->Width} + uint64_t{kMostReaders} * image->RunWidth) *
                          image->BandRows * 4;
    if (held > kWholeImageCapBytes)
      return refuse("it is read in bands of " + std::to_string(image->BandRows) +
                    " lines, two of which would take " + MiBText(held) +
                    " of memory, more than the " + MiBText(kWholeImageCapBytes) + " allowed");
    TLineFormat& format = image->Format;
    format.Bits = 8;
    format.Samples = 4;
    format.AlphaIndex = 3;
    image->KeepProperties(SlideProperties(slide.get()));
    return DecodedHeader(path, std::move(image));
  }
};

}  // namespace

const TInputReader& SlideInputReader() {
  static const TSlideReader reader;
  return reader;
}

}  // namespace ardentile
