// JPEG 2000 (JP2 and JPX files, bare J2K codestreams) through libopenjp2, one tile at a time.
// openjpeg holds 32-bit samples for whatever area it decodes, so a row of tiles decoded in
// one call would take 4 bytes a sample for the whole width; each tile is decoded alone and at
// once narrowed into the row of tiles the lines come from, held as 8 or 16-bit samples. An
// untiled codestream is decoded in bands across its one tile (openjpeg decodes the code-blocks
// a band needs), within kWholeImageCapBytes.
#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "source/DecodedImage.h"
#include "source/InputReader.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

constexpr uint8_t kJp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kCodestreamSignature[] = {0xFF, 0x4F, 0xFF, 0x51};

bool StartsWith(std::span<const uint8_t> head, std::span<const uint8_t> signature) {
  return head.size() >= signature.size() &&
         std::memcmp(head.data(), signature.data(), signature.size()) == 0;
}

struct TCodecFree {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamFree {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageFree {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
struct TInfoFree {
  void operator()(opj_codestream_info_v2_t* info) const { opj_destroy_cstr_info(&info); }
};

// What openjpeg said last: its messages end in a line break.
void KeepMessage(const char* text, void* kept) {
  std::string& message = *static_cast<std::string*>(kept);
  message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
}

// A codec reading one file, its main header read.
struct TJp2Decoder {
  std::unique_ptr<opj_stream_t, TStreamFree> Stream;
  std::unique_ptr<opj_codec_t, TCodecFree> Codec;
  std::unique_ptr<opj_image_t, TImageFree> Image;
  std::string Error;
  std::string Warning;
  // The components as the codestream stores them. A palette turns them into others as each
  // area is decoded, and openjpeg takes the components of the image it is given for the
  // codestream's: the next area is decoded into an image of the stored ones again.
  std::vector<opj_image_cmptparm_t> Stored;
  opj_image_t Box{};

  bool Restore() {
    if (Image->numcomps == Stored.size()) return true;
    opj_image_t* fresh = opj_image_tile_create(static_cast<OPJ_UINT32>(Stored.size()),
                                               Stored.data(), Box.color_space);
    if (fresh == nullptr) return false;
    fresh->x0 = Box.x0, fresh->y0 = Box.y0, fresh->x1 = Box.x1, fresh->y1 = Box.y1;
    Image.reset(fresh);
    return true;
  }

  // openjpeg takes its threads only between its setup and the header's reading.
  bool Open(const std::string& path, bool boxed, uint32_t threads = 1) {
    // Read whole file blocks at a time; openjpeg seeks to each tile's parts itself.
    Stream.reset(opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE));
    if (!Stream) {
      Error = "the file cannot be opened";
      return false;
    }
    Codec.reset(opj_create_decompress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    opj_set_error_handler(Codec.get(), KeepMessage, &Error);
    opj_set_warning_handler(Codec.get(), KeepMessage, &Warning);
    opj_set_info_handler(Codec.get(), nullptr, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    const bool read =
        opj_setup_decoder(Codec.get(), &parameters) &&
        (threads <= 1 || opj_codec_set_threads(Codec.get(), static_cast<int>(threads))) &&
        opj_read_header(Stream.get(), Codec.get(), &image);
    Image.reset(image);
    if (!read || !Image) {
      if (Error.empty()) Error = "its header cannot be read";
      return false;
    }
    Box = *Image;
    Box.comps = nullptr;
    Stored.assign(Image->numcomps, opj_image_cmptparm_t{});
    for (uint32_t c = 0; c < Image->numcomps; ++c) {
      const opj_image_comp_t& comp = Image->comps[c];
      Stored[c] = {comp.dx, comp.dy, comp.w, comp.h, comp.x0, comp.y0, comp.prec, 0, comp.sgnd};
    }
    return true;
  }
};

bool IsBoxed(const std::string& path) {
  uint8_t head[sizeof kJp2Signature] = {};
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  const std::size_t got = file ? std::fread(head, 1, sizeof head, file.get()) : 0;
  return StartsWith(std::span(head, got), kJp2Signature);
}

uint64_t Big(const uint8_t* bytes, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 8 | bytes[i];
  return v;
}

// Where the codestream starts: at 0 when bare, in a JP2 file after its jp2c box's header.
std::optional<uint64_t> CodestreamStart(std::FILE* file, bool boxed) {
  if (!boxed) return 0;
  uint64_t at = 0;
  for (int box = 0; box < 64; ++box) {
    uint8_t header[16];
    if (fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8)
      return std::nullopt;
    uint64_t length = Big(header, 4), skip = 8;
    if (length == 1) {
      if (std::fread(header + 8, 1, 8, file) != 8) return std::nullopt;
      length = Big(header + 8, 8);
      skip = 16;
    }
    if (std::memcmp(header + 4, "jp2c", 4) == 0) return at + skip;
    // 0 stands for the last box, which is not the codestream.
    if (length < skip || at + length < at) return std::nullopt;
    at += length;
  }
  return std::nullopt;
}

// What the codestream's size segment claims, read before openjpeg reads its header, which
// spends some KiB on every tile and component it claims.
struct TSizeClaims {
  uint64_t Tiles = 0;
  uint32_t Components = 0;
};

std::optional<TSizeClaims> ReadSizeClaims(const std::string& path, bool boxed) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  const std::optional<uint64_t> start = CodestreamStart(file.get(), boxed);
  // SOC, then SIZ: its length, capabilities, eight sizes and offsets, the components.
  uint8_t siz[42];
  if (!start || fseeko(file.get(), static_cast<off_t>(*start), SEEK_SET) != 0 ||
      std::fread(siz, 1, sizeof siz, file.get()) != sizeof siz || Big(siz, 2) != 0xFF4F ||
      Big(siz + 2, 2) != 0xFF51)
    return std::nullopt;
  const auto field = [&](int n) { return Big(siz + 8 + 4 * n, 4); };
  const uint64_t width = field(0), height = field(1), tileWidth = field(4), tileHeight = field(5);
  const uint64_t tileLeft = field(6), tileTop = field(7);
  TSizeClaims claims;
  claims.Components = static_cast<uint32_t>(Big(siz + 40, 2));
  // openjpeg refuses such a grid with its own reason.
  if (tileWidth == 0 || tileHeight == 0 || tileLeft >= width || tileTop >= height) return claims;
  claims.Tiles = ((width - tileLeft + tileWidth - 1) / tileWidth) *
                 ((height - tileTop + tileHeight - 1) / tileHeight);
  return claims;
}

// Every tile has a tile-part at least: its SOT segment and SOD marker.
constexpr uint64_t kTileLeastBytes = 14;
// What openjpeg keeps for each tile it is told of, and for each component of each tile.
constexpr uint64_t kTileBookkeepingBytes = 8 << 10;
constexpr uint64_t kComponentBookkeepingBytes = 2 << 10;

// A header claiming more tiles than the file can hold, or whose bookkeeping alone would
// pass the budget, is refused before openjpeg reads it.
bool CheckClaims(const TSizeClaims& claims, uint64_t fileSize, std::string& why) {
  if (claims.Tiles * kTileLeastBytes > fileSize) {
    why = "its header claims " + std::to_string(claims.Tiles) + " tiles, more than its " +
          std::to_string(fileSize) + " bytes can hold";
    return false;
  }
  const uint64_t bytes =
      claims.Tiles * (kTileBookkeepingBytes + claims.Components * kComponentBookkeepingBytes);
  if (bytes > kWholeImageCapBytes) {
    why = "its header claims " + std::to_string(claims.Tiles) + " tiles of " +
          std::to_string(claims.Components) + " components, whose description alone would take " +
          MiBText(bytes) + " of memory, more than the " + MiBText(kWholeImageCapBytes) + " allowed";
    return false;
  }
  return true;
}

// The tile grid on the reference grid, clipped to the image.
struct TTileGrid {
  uint32_t Left = 0, Top = 0;      // the image's origin
  uint32_t Right = 0, Bottom = 0;  // its end
  uint32_t GridLeft = 0, GridTop = 0;
  uint32_t TileWidth = 0, TileHeight = 0;
  uint32_t Columns = 0, Rows = 0;

  uint32_t ColumnLeft(uint32_t column) const {
    return std::max(Left, static_cast<uint32_t>(GridLeft + uint64_t{column} * TileWidth));
  }
  uint32_t ColumnRight(uint32_t column) const {
    return static_cast<uint32_t>(
        std::min<uint64_t>(Right, GridLeft + uint64_t{column + 1} * TileWidth));
  }
  uint32_t RowTop(uint32_t row) const {
    return std::max(Top, static_cast<uint32_t>(GridTop + uint64_t{row} * TileHeight));
  }
  uint32_t RowBottom(uint32_t row) const {
    return static_cast<uint32_t>(
        std::min<uint64_t>(Bottom, GridTop + uint64_t{row + 1} * TileHeight));
  }
  // The most lines one row of tiles gives.
  uint32_t TallestRow() const {
    return static_cast<uint32_t>(std::min<uint64_t>(TileHeight, Bottom - Top));
  }
};

// How one sample of the lines comes from an openjpeg component: its place in the image's
// components, and the scale from its precision to the lines' bits.
struct TSampleSource {
  uint32_t Component = 0;
  uint32_t Precision = 8;
  bool Signed = false;
};

class TJp2Image final : public TConvertedImage {
 public:
  std::string_view FormatName() const override { return "JPEG 2000"; }

  bool Boxed = true;
  // Decoders that decode the tiles of a row side by side, each with its share of the columns;
  // openjpeg's own threads for each. The header's are the most the file may be given, which
  // its memory is reckoned with; the job's threads may make them fewer.
  uint32_t Workers = 1;
  uint32_t Threads = 1;
  // The codestream's components and the file's size, which the memory is reckoned from.
  uint32_t Components = 1;
  uint64_t FileBytes = 0;
  // An untiled codestream: the grid's rows are bands of its one tile, decoded by area.
  bool Banded = false;
  TTileGrid Grid;
  std::vector<TSampleSource> Sources;  // one a sample, in the order of Format
  bool Ycc = false;                    // sYCC: the first three samples become RGB

 protected:
  bool OpenLines(const std::string& path, std::string& why) override;
  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override;
  void CloseLines() override {
    decoders_.clear();
    row_.reset();
    failure_.clear();
  }

 private:
  bool DecodeRow(uint32_t row, std::string& why);
  void DecodeColumns(TJp2Decoder& decoder, uint32_t row, uint32_t first, uint32_t end,
                     std::string& why);
  bool DecodeTile(TJp2Decoder& decoder, uint32_t column, uint32_t row, std::string& why) const;
  template <typename TOut>
  void CopyTile(const opj_image_t& image, uint32_t column, uint32_t row);
  template <typename TOut>
  void TurnYcc(TOut* pixels, std::size_t count) const;
  void PassOnWarning(TJp2Decoder& decoder);

  std::vector<std::unique_ptr<TJp2Decoder>> decoders_;
  std::unique_ptr<uint8_t[]> row_;  // the decoded row of tiles, in Format's samples
  std::size_t lineBytes_ = 0;
  int64_t heldRow_ = -1;
  std::string failure_;
  bool warned_ = false;
};

void ShareOutCores(TJp2Image& image, uint32_t cores);

bool TJp2Image::OpenLines(const std::string& path, std::string& why) {
  decoders_.clear();
  // Fewer cores than the header reckoned with make fewer decoders, in less memory.
  ShareOutCores(*this, DecoderThreads());
  for (uint32_t w = 0; w < Workers; ++w) {
    auto& decoder = decoders_.emplace_back(std::make_unique<TJp2Decoder>());
    if (!decoder->Open(path, Boxed, Threads)) {
      why = decoder->Error;
      return false;
    }
    const opj_image_t& image = *decoder->Image;
    if (image.x1 - image.x0 != Width || image.y1 - image.y0 != Height) {
      why = "the file has changed since it was chosen";
      return false;
    }
  }
  lineBytes_ = std::size_t{Width} * Format.Samples * (Format.Bits / 8u);
  try {
    // Left unfilled: a damaged tile fails before the rest of the row is touched.
    row_ = std::make_unique_for_overwrite<uint8_t[]>(lineBytes_ * Grid.TallestRow());
  } catch (const std::bad_alloc&) {
    why = "not enough memory for a row of tiles (" +
          MiBText(uint64_t{lineBytes_} * Grid.TallestRow()) + ")";
    return false;
  }
  heldRow_ = -1;
  warned_ = false;
  return true;
}

bool TJp2Image::ReadSamples(uint32_t line, uint8_t* samples, std::string& why) {
  if (decoders_.empty()) {
    why = failure_.empty() ? std::string("the line cannot be had") : failure_;
    return false;
  }
  const uint32_t y = Grid.Top + line;
  const uint32_t row = (y - Grid.GridTop) / Grid.TileHeight;
  if (row != heldRow_ && !DecodeRow(row, why)) {
    failure_ = why;
    decoders_.clear();
    return false;
  }
  std::memcpy(samples, row_.get() + (y - Grid.RowTop(row)) * lineBytes_, lineBytes_);
  return true;
}

// Each decoder takes a run of the row's columns; every tile lands in its own part of the row.
bool TJp2Image::DecodeRow(uint32_t row, std::string& why) {
  heldRow_ = -1;
  const uint32_t workers =
      std::min<uint32_t>(static_cast<uint32_t>(decoders_.size()), Grid.Columns);
  std::vector<std::string> failures(workers);
  const auto share = [&](uint32_t w) {
    DecodeColumns(*decoders_[w], row, Grid.Columns * w / workers, Grid.Columns * (w + 1) / workers,
                  failures[w]);
  };
  {
    std::vector<std::jthread> helpers;
    for (uint32_t w = 1; w < workers; ++w) {
      try {
        helpers.emplace_back(share, w);
      } catch (const std::system_error&) {
        share(w);  // no thread to be had: this one does the share
      }
    }
    share(0);
  }
  for (const auto& decoder : decoders_) PassOnWarning(*decoder);
  for (const std::string& failure : failures)
    if (!failure.empty()) {
      why = failure;
      return false;
    }
  if (Ycc) {
    const std::size_t pixels = std::size_t{Width} * (Grid.RowBottom(row) - Grid.RowTop(row));
    if (Format.Bits == 8)
      TurnYcc(row_.get(), pixels);
    else
      TurnYcc(reinterpret_cast<uint16_t*>(row_.get()), pixels);
  }
  heldRow_ = row;
  return true;
}

void TJp2Image::DecodeColumns(TJp2Decoder& decoder, uint32_t row, uint32_t first, uint32_t end,
                              std::string& why) {
  for (uint32_t column = first; column < end; ++column) {
    if (!DecodeTile(decoder, column, row, why)) return;
    if (Format.Bits == 8)
      CopyTile<uint8_t>(*decoder.Image, column, row);
    else
      CopyTile<uint16_t>(*decoder.Image, column, row);
    // openjpeg allocates the next tile's samples afresh: the copy need not stay beside them
    // while the next tile decodes.
    for (uint32_t c = 0; c < decoder.Image->numcomps; ++c) {
      opj_image_data_free(decoder.Image->comps[c].data);
      decoder.Image->comps[c].data = nullptr;
    }
  }
}

bool TJp2Image::DecodeTile(TJp2Decoder& decoder, uint32_t column, uint32_t row,
                           std::string& why) const {
  decoder.Error.clear();
  if (!decoder.Restore()) {
    why = "not enough memory to describe its components";
    return false;
  }
  opj_codec_t* codec = decoder.Codec.get();
  const uint32_t index = row * Grid.Columns + column;
  const bool decoded =
      Banded ? opj_set_decode_area(codec, decoder.Image.get(), static_cast<int32_t>(Grid.Left),
                                   static_cast<int32_t>(Grid.RowTop(row)),
                                   static_cast<int32_t>(Grid.Right),
                                   static_cast<int32_t>(Grid.RowBottom(row))) &&
                   opj_decode(codec, decoder.Stream.get(), decoder.Image.get())
             : opj_get_decoded_tile(codec, decoder.Stream.get(), decoder.Image.get(), index);
  const opj_image_t& image = *decoder.Image;
  if (!decoded) {
    why = (Banded ? "lines " + std::to_string(Grid.RowTop(row) - Grid.Top) + " to " +
                        std::to_string(Grid.RowBottom(row) - Grid.Top - 1)
                  : "tile " + std::to_string(index)) +
          " cannot be decoded" + (decoder.Error.empty() ? std::string() : ": " + decoder.Error);
    return false;
  }
  for (const TSampleSource& source : Sources)
    if (source.Component >= image.numcomps || image.comps[source.Component].data == nullptr ||
        image.comps[source.Component].w == 0 || image.comps[source.Component].h == 0) {
      why = "its components are not the ones its header describes";
      return false;
    }
  return true;
}

// A sample of `precision` bits, signed or not, as one of the lines' `bits`.
inline uint32_t Scaled(int32_t value, const TSampleSource& source, uint32_t bits) {
  const int64_t top = (int64_t{1} << source.Precision) - 1;
  int64_t v = source.Signed ? int64_t{value} + (int64_t{1} << (source.Precision - 1)) : value;
  v = std::clamp<int64_t>(v, 0, top);
  if (source.Precision == bits) return static_cast<uint32_t>(v);
  const int64_t out = (int64_t{1} << bits) - 1;
  return static_cast<uint32_t>((v * out + top / 2) / top);
}

// The index of the component's sample that stands for pixel `at` of the reference grid:
// a subsampled component gives each of its samples to every pixel it covers.
inline uint32_t SampleAt(uint32_t at, uint32_t step, uint32_t origin, uint32_t count) {
  const uint32_t index = at / step;
  return index <= origin ? 0 : std::min(index - origin, count - 1);
}

// The decoded tile's part of each line of its row.
template <typename TOut>
void TJp2Image::CopyTile(const opj_image_t& image, uint32_t column, uint32_t row) {
  const uint32_t samples = Format.Samples;
  const uint32_t left = Grid.ColumnLeft(column), right = Grid.ColumnRight(column);
  const uint32_t top = Grid.RowTop(row), bottom = Grid.RowBottom(row);
  for (uint32_t s = 0; s < samples; ++s) {
    const TSampleSource& source = Sources[s];
    const opj_image_comp_t& comp = image.comps[source.Component];
    const bool exact = comp.dx == 1 && comp.x0 == left && comp.w == right - left &&
                       source.Precision == Format.Bits && !source.Signed;
    const int32_t highest = (1 << Format.Bits) - 1;
    for (uint32_t y = top; y < bottom; ++y) {
      const int32_t* in = comp.data + std::size_t{SampleAt(y, comp.dy, comp.y0, comp.h)} * comp.w;
      TOut* out = reinterpret_cast<TOut*>(row_.get() + (y - top) * lineBytes_) +
                  std::size_t{left - Grid.Left} * samples + s;
      if (exact) {
        for (uint32_t x = 0; x < right - left; ++x)
          out[std::size_t{x} * samples] = static_cast<TOut>(std::clamp(in[x], 0, highest));
        continue;
      }
      for (uint32_t x = left; x < right; ++x)
        out[std::size_t{x - left} * samples] = static_cast<TOut>(
            Scaled(in[SampleAt(x, comp.dx, comp.x0, comp.w)], source, Format.Bits));
    }
  }
}

// sYCC to RGB, the matrix of its definition (the same as JPEG's YCbCr), with the chroma
// centred on half the range.
template <typename TOut>
void TJp2Image::TurnYcc(TOut* pixels, std::size_t count) const {
  const double top = (1u << Format.Bits) - 1;
  const double centre = 1u << (Format.Bits - 1);
  const auto clamp = [top](double v) { return static_cast<TOut>(std::clamp(v + 0.5, 0.0, top)); };
  for (std::size_t i = 0; i < count; ++i) {
    TOut* p = pixels + i * Format.Samples;
    const double y = p[0], cb = p[1] - centre, cr = p[2] - centre;
    p[0] = clamp(y + 1.402 * cr);
    p[1] = clamp(y - 0.344136 * cb - 0.714136 * cr);
    p[2] = clamp(y + 1.772 * cb);
  }
}

// openjpeg goes on past a codestream cut short or damaged, as its own tools do; the first of
// its warnings is the one the user hears of.
void TJp2Image::PassOnWarning(TJp2Decoder& decoder) {
  std::string& warning = decoder.Warning;
  // Boxes after the codestream (metadata) are left alone: nothing of the picture is lost.
  if (warning.find("will not be read by this function") != std::string::npos) warning.clear();
  if (warned_ || warning.empty() || Warnings == nullptr) return;
  warned_ = true;
  Warnings->ShowWarning("openjpeg went on past part of the file (" + warning +
                        "); the picture is shown as decoded");
}

}  // namespace

// The header check: what openjpeg's main header says, and, for a JP2 file, its boxes (colour
// space, profile, channels), which openjpeg applies only as it decodes: the smallest
// resolution of one pixel is decoded for them.
namespace {

bool ReadGrid(TJp2Decoder& decoder, TTileGrid& grid, uint32_t& resolutions) {
  const std::unique_ptr<opj_codestream_info_v2_t, TInfoFree> info(
      opj_get_cstr_info(decoder.Codec.get()));
  const opj_image_t& image = *decoder.Image;
  if (!info || info->tdx == 0 || info->tdy == 0 || image.x1 <= image.x0 || image.y1 <= image.y0)
    return false;
  grid = {image.x0,  image.y0,  image.x1,  image.y1, info->tx0,
          info->ty0, info->tdx, info->tdy, info->tw, info->th};
  resolutions = 33;
  for (uint32_t c = 0; c < info->nbcomps && info->m_default_tile_info.tccp_info; ++c)
    resolutions = std::min(resolutions, info->m_default_tile_info.tccp_info[c].numresolutions);
  return resolutions >= 1 && resolutions <= 33;
}

bool ReadBoxes(TJp2Decoder& decoder, uint32_t resolutions) {
  opj_codec_t* codec = decoder.Codec.get();
  opj_image_t* image = decoder.Image.get();
  return opj_set_decoded_resolution_factor(codec, resolutions - 1) &&
         opj_set_decode_area(codec, image, static_cast<int32_t>(image->x0),
                             static_cast<int32_t>(image->y0), static_cast<int32_t>(image->x0 + 1),
                             static_cast<int32_t>(image->y0 + 1)) &&
         opj_decode(codec, decoder.Stream.get(), image);
}

// The colour model of the components and which of them are alpha; false with the reason for
// what this program does not read.
bool DescribeComponents(const opj_image_t& image, TJp2Image& out, std::string& why) {
  const uint32_t count = image.numcomps;
  TLineFormat& format = out.Format;
  OPJ_COLOR_SPACE space = image.color_space;
  if (space == OPJ_CLRSPC_EYCC) {
    why = "its colour space (e-sYCC) is not one this program reads";
    return false;
  }
  if (image.icc_profile_buf != nullptr && image.icc_profile_len == 0) {
    why = "its colour space (CIE L*a*b*) is not one this program reads";
    return false;
  }
  // A bare codestream says nothing of its colours: three components with subsampled chroma
  // are sYCC, as openjpeg's own tools take them.
  if (space != OPJ_CLRSPC_GRAY && space != OPJ_CLRSPC_SRGB && space != OPJ_CLRSPC_SYCC &&
      space != OPJ_CLRSPC_CMYK)
    space = count < 3                                        ? OPJ_CLRSPC_GRAY
            : image.comps[1].dx > 1 || image.comps[1].dy > 1 ? OPJ_CLRSPC_SYCC
                                                             : OPJ_CLRSPC_SRGB;
  format.Model = space == OPJ_CLRSPC_GRAY   ? TColourModel::Grey
                 : space == OPJ_CLRSPC_CMYK ? TColourModel::Cmyk
                                            : TColourModel::Rgb;
  out.Ycc = space == OPJ_CLRSPC_SYCC;
  const uint32_t colours = static_cast<uint32_t>(ColourChannels(format.Model));
  if (count < colours) {
    why = "it has " + std::to_string(count) + " components, too few for its colour space";
    return false;
  }
  // The component its channel definition calls opacity, else the one after the colours.
  int alpha = -1;
  for (uint32_t c = 0; c < count && alpha < 0; ++c)
    if (image.comps[c].alpha != 0) alpha = static_cast<int>(c);
  if (alpha < 0 && count > colours && format.Model != TColourModel::Cmyk)
    alpha = static_cast<int>(colours);
  out.Sources.clear();
  for (uint32_t c = 0; c < count && out.Sources.size() < colours; ++c)
    if (static_cast<int>(c) != alpha)
      out.Sources.push_back({c, image.comps[c].prec, image.comps[c].sgnd != 0});
  if (out.Sources.size() < colours) {
    why = "it has too few colour components";
    return false;
  }
  if (alpha >= 0) {
    const opj_image_comp_t& comp = image.comps[alpha];
    out.Sources.push_back({static_cast<uint32_t>(alpha), comp.prec, comp.sgnd != 0});
    format.Premultiplied = comp.alpha == 2;
  }
  format.Samples = static_cast<uint8_t>(out.Sources.size());
  format.AlphaIndex = static_cast<int8_t>(alpha >= 0 ? colours : -1);
  uint32_t widest = 0;
  for (const TSampleSource& source : out.Sources) {
    const opj_image_comp_t& comp = image.comps[source.Component];
    if (source.Precision < 1 || source.Precision > 31 || comp.dx == 0 || comp.dy == 0) {
      why = "a component has " + std::to_string(source.Precision) +
            " bits, which this program does not read";
      return false;
    }
    widest = std::max(widest, source.Precision);
  }
  if (image.comps[out.Sources[0].Component].dx != 1 ||
      image.comps[out.Sources[0].Component].dy != 1) {
    why = "its first component is subsampled";
    return false;
  }
  format.Bits = widest > 8 ? 16 : 8;
  return true;
}

// What decoding takes at its largest: the row of tiles the lines come from, and openjpeg's
// 32-bit samples of one tile twice over (as it decodes, and as it hands the tile on) for each
// decoder. A band of an untiled codestream takes openjpeg about four times its 32-bit
// samples, beside what it keeps of the whole tile (its code-blocks, measured at under 3 bytes
// a pixel) and the compressed data it reads whole: 12000 × 12000 RGB in bands of 256 lines
// took 357 MiB, against 663 MiB so estimated.
uint64_t DecodingBytes(const TJp2Image& image) {
  const TTileGrid& grid = image.Grid;
  const uint64_t width = grid.Right - grid.Left;
  const uint64_t row = width * grid.TallestRow() * image.Format.Samples * (image.Format.Bits / 8u);
  const uint64_t tile =
      std::min<uint64_t>(grid.TileWidth, width) * grid.TallestRow() * 4u * image.Components;
  if (image.Banded) return row + 4 * tile + 3 * width * (grid.Bottom - grid.Top) + image.FileBytes;
  return row + 2 * tile * image.Workers;
}

// The lines of an untiled codestream's bands.
constexpr uint32_t kBandLines = 256;

// An untiled codestream's one tile, seen as a grid of bands.
void MakeBands(TJp2Image& image) {
  TTileGrid& grid = image.Grid;
  image.Banded = uint64_t{grid.Columns} * grid.Rows == 1;
  if (!image.Banded) return;
  grid.GridTop = grid.Top;
  grid.TileHeight = kBandLines;
  grid.Rows = (grid.Bottom - grid.Top + kBandLines - 1) / kBandLines;
}

// What the row of tiles the lines come from and the decoders side by side may take together.
// Each decoder, measured, takes about five times its tile's 32-bit samples at its peak
// (openjpeg's tile, the copy it hands on, the code-block buffers its thread's allocator
// keeps). An image 10000 wide in tiles of 1024 × 1024 RGB has two decoders; 30000 wide, its
// row of 88 MiB leaves room for one, which took the whole job from 292-299 MiB to 255 MiB,
// for a fifth more time.
constexpr uint64_t kRowAndDecodersBytes = uint64_t{192} << 20;

// Decoders side by side for a row of several tiles, as many as that allows and the budget
// too, openjpeg's threads sharing out the cores among them (an untiled codestream has one
// decoder, with threads on every core). Measured on 30000 × 30000 RGB in tiles of 1024: two
// decoders of one thread each took 43.8 s, of seven threads each 17.2 s, in the same memory.
void ShareOutCores(TJp2Image& image, uint32_t cores) {
  const TTileGrid& grid = image.Grid;
  const uint64_t tile = std::min<uint64_t>(grid.TileWidth, grid.Right - grid.Left) *
                        grid.TallestRow() * 4u * image.Components;
  const uint64_t width = grid.Right - grid.Left;
  const uint64_t row = width * grid.TallestRow() * image.Format.Samples * (image.Format.Bits / 8u);
  const uint64_t room = kRowAndDecodersBytes - std::min(kRowAndDecodersBytes, row);
  const uint64_t fit = std::max<uint64_t>(1, room / std::max<uint64_t>(1, 5 * tile));
  image.Workers = static_cast<uint32_t>(std::min<uint64_t>({cores, grid.Columns, fit}));
  while (image.Workers > 1 && DecodingBytes(image) > kWholeImageCapBytes) --image.Workers;
  image.Threads = opj_has_thread_support() ? std::max(1u, cores / image.Workers) : 1;
}

class TJp2Reader final : public TInputReader {
 public:
  std::string_view Name() const override { return "JPEG 2000"; }
  bool Recognises(std::span<const uint8_t> head) const override {
    return StartsWith(head, kJp2Signature) || StartsWith(head, kCodestreamSignature);
  }
  std::vector<std::string_view> Extensions() const override {
    return {".JP2", ".J2K", ".J2C", ".JPC", ".JPX", ".JPF"};
  }

  TInFileKind Kind() const override { return fkDecoded; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider&,
                                         const TInputPolicy& policy) const override {
    const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
      host.ShowMessage("Cannot read this JPEG 2000: " + why);
      return std::nullopt;
    };
    auto image = std::make_unique<TJp2Image>();
    image->Boxed = IsBoxed(path);
    std::string why;
    // Its size segment must follow the codestream's first marker; openjpeg would look further.
    const std::optional<TSizeClaims> claims = ReadSizeClaims(path, image->Boxed);
    if (!claims) return refuse("its codestream does not start with its size segment");
    if (!CheckClaims(*claims, static_cast<uint64_t>(GetFileSize64(path)), why)) return refuse(why);
    TJp2Decoder decoder;
    if (!decoder.Open(path, image->Boxed)) return refuse(decoder.Error);
    uint32_t resolutions = 0;
    if (!ReadGrid(decoder, image->Grid, resolutions)) return refuse("its tiles cannot be read");
    const TTileGrid& grid = image->Grid;
    image->Width = grid.Right - grid.Left;
    image->Height = grid.Bottom - grid.Top;
    // The estimate comes first: a header that claims a huge image is refused before a byte of
    // its data is decoded.
    if (!DescribeComponents(*decoder.Image, *image, why)) return refuse(why);
    MakeBands(*image);
    image->Components = decoder.Image->numcomps;
    image->FileBytes = static_cast<uint64_t>(std::max<int64_t>(0, GetFileSize64(path)));
    ShareOutCores(*image, std::max(1u, std::thread::hardware_concurrency()));
    const uint64_t bytes = DecodingBytes(*image);
    if (bytes > kWholeImageCapBytes) {
      return refuse(std::string(image->Banded ? "its codestream is not tiled, so openjpeg keeps "
                                                "the whole of it as it decodes each band"
                                              : "a row of its tiles must be decoded at once") +
                    ", which would take " + MiBText(bytes) + " of memory, more than the " +
                    MiBText(kWholeImageCapBytes) + " allowed" +
                    (image->Banded ? "; encoded in tiles (opj_compress -t 1024,1024), it is read "
                                     "in the memory of a row of them"
                                   : ""));
    }
    if (image->Boxed) {
      if (!ReadBoxes(decoder, resolutions))
        return refuse(decoder.Error.empty() ? "its data cannot be decoded" : decoder.Error);
      if (!DescribeComponents(*decoder.Image, *image, why)) return refuse(why);
    }
    const opj_image_t& described = *decoder.Image;
    const std::span<const uint8_t> profile(described.icc_profile_buf, described.icc_profile_len);
    std::vector<uint8_t> keep;
    if (!SettleColour(profile, image->Format.Model, policy, keep, image->Profile, why))
      return refuse(why);
    return DecodedHeader(path, std::move(image), std::move(keep));
  }
};

}  // namespace

const TInputReader& Jp2InputReader() {
  static const TJp2Reader reader;
  return reader;
}

}  // namespace ardentile
