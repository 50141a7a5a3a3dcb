// TIFF for the command line. An 8-bit RGB file in sRGB (or without a profile) and without
// alpha goes through the specified header check and reader untouched; every other kind the
// existing line readers deliver (1 to 64 bits, grey, grey + alpha, palette, CMYK, L*a*b*,
// RGBA, profiles) is converted to 8-bit sRGB lines, and turned as its Orientation tag (or
// XMP) says.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "source/DecodedImage.h"
#include "source/InputReader.h"
#include "source/Orientation.h"
#include "source/TiffFile.h"
#include "source/TiffPages.h"
#include "source/TiffSamples.h"
#include "source/VorelUtils.h"
#include "source/XmpOrientation.h"

namespace ardentile {

namespace {

// The TIFF's samples as the existing line readers deliver them, then converted.
class TTiffImage final : public TConvertedImage {
 public:
  std::string_view FormatName() const override { return "TIFF"; }

  TTiffShape Shape;
  // Palette files: the colour of each index as 16-bit red, green, blue.
  std::vector<uint16_t> Palette;
  // Samples that reach the converter only once scaled.
  std::optional<TSampleScale> Scale;
  uint32_t StoredSamples = 0;  // the samples of a pixel in the file
  // Channels stored one to a directory (an OME-TIFF's), the directories of the first samples
  // of a pixel; a missing third channel is black. Empty for the samples of one directory.
  std::vector<uint64_t> Planes;

 protected:
  bool OpenLines(const std::string& path, std::string& why) override {
    for (const uint64_t plane : Planes) {
      TTiffShape shape = Shape;
      shape.Directory = plane;
      planeLines_.push_back(OpenTiffLineReader(path, shape, why));
      if (!planeLines_.back()) return false;
    }
    if (Planes.empty()) {
      lines_ = OpenTiffLineReader(path, Shape, why);
      if (!lines_) return false;
    }
    if (!Palette.empty() || Scale || !Planes.empty())
      stored_.resize(static_cast<std::size_t>(Shape.Width) * Shape.BytesPerPixel);
    if (!Planes.empty() && Scale) scaled_.resize(std::size_t{Shape.Width} * Format.Bits / 8u);
    return true;
  }
  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override {
    if (!Planes.empty()) return ReadPlanes(line, samples, why);
    if (!lines_) return false;
    ClearLastTiffError();
    if (lines_->ReadLine(line, stored_.empty() ? samples : stored_.data())) {
      if (!Palette.empty())
        ExpandPalette(samples);
      else if (Scale)
        Scale->Apply(stored_.data(), samples, std::size_t{Shape.Width} * StoredSamples);
      return true;
    }
    why = TiffLineFailure();
    return false;
  }
  void CloseLines() override {
    lines_.reset();
    planeLines_.clear();
    std::vector<uint8_t>().swap(stored_);
    std::vector<uint8_t>().swap(scaled_);
  }

 private:
  bool ReadPlanes(uint32_t line, uint8_t* samples, std::string& why) {
    const std::size_t size = Format.Bits / 8u, pixel = size * Format.Samples;
    std::memset(samples, 0, Shape.Width * pixel);
    for (std::size_t plane = 0; plane < planeLines_.size(); ++plane) {
      ClearLastTiffError();
      if (!planeLines_[plane] || !planeLines_[plane]->ReadLine(line, stored_.data())) {
        why = TiffLineFailure();
        return false;
      }
      const uint8_t* from = stored_.data();
      if (Scale) {
        Scale->Apply(stored_.data(), scaled_.data(), Shape.Width);
        from = scaled_.data();
      }
      uint8_t* to = samples + plane * size;
      for (uint32_t x = 0; x < Shape.Width; ++x, from += size, to += pixel)
        std::memcpy(to, from, size);
    }
    return true;
  }

  // Indices (and any alpha after them) become 16-bit red, green, blue (and the alpha).
  void ExpandPalette(uint8_t* samples) const {
    const std::size_t entries = Palette.size() / 3;
    const bool sixteen = Shape.Bits == 16;
    // An alpha of fewer bits spans the same range as a 16-bit one.
    const uint32_t alphaTop = sixteen ? 65535u : (1u << Shape.Bits) - 1;
    auto* out = reinterpret_cast<uint16_t*>(samples);
    for (uint32_t x = 0; x < Shape.Width; ++x) {
      const uint8_t* pixel = stored_.data() + std::size_t{x} * Shape.BytesPerPixel;
      uint16_t index = pixel[0];
      if (sixteen) std::memcpy(&index, pixel, 2);
      const std::size_t entry = std::min<std::size_t>(index, entries - 1) * 3;
      out[0] = Palette[entry];
      out[1] = Palette[entry + 1];
      out[2] = Palette[entry + 2];
      if (Format.AlphaIndex >= 0) {
        uint16_t alpha = pixel[sixteen ? 2 : 1];
        if (sixteen) std::memcpy(&alpha, pixel + 2, 2);
        out[3] = static_cast<uint16_t>((uint32_t{alpha} * 65535u + alphaTop / 2) / alphaTop);
      }
      out += Format.Samples;
    }
  }

  std::unique_ptr<TTiffLineReader> lines_;
  std::vector<std::unique_ptr<TTiffLineReader>> planeLines_;
  std::vector<uint8_t> stored_;
  std::vector<uint8_t> scaled_;  // one plane's line once scaled
};

struct TTags {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 1, photometric = 0, sampleFormat = SAMPLEFORMAT_UINT;
  std::optional<double> low, high;  // SMinSampleValue and SMaxSampleValue
  uint16_t compression = COMPRESSION_NONE, inkSet = INKSET_CMYK;
  bool hasPhotometric = false;
  uint16_t extraCount = 0;
  const uint16_t* extraTypes = nullptr;
  std::span<const uint8_t> profile;
  TOrientation orientation;
};

// The Orientation tag, else the orientation of the XMP packet.
TOrientation ReadOrientation(TIFF* tiff) {
  uint16_t value = 0;
  if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &value) == 1) return {value <= 8 ? value : 0};
  uint32_t length = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &length, &data) == 1 && data != nullptr)
    return XmpOrientation(std::span(static_cast<const uint8_t*>(data), length));
  return {};
}

TTags ReadTags(TIFF* tiff) {
  TTags tags;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &tags.width) != 1) tags.width = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &tags.height) != 1) tags.height = 0;
  if (TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &tags.bits) != 1) tags.bits = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &tags.samples);
  tags.hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &tags.photometric) == 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &tags.sampleFormat);
  double range = 0;
  if (TIFFGetField(tiff, TIFFTAG_SMINSAMPLEVALUE, &range) == 1) tags.low = range;
  if (TIFFGetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, &range) == 1) tags.high = range;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &tags.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &tags.inkSet);
  uint16_t* extraTypes = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &tags.extraCount, &extraTypes) != 1 || !extraTypes)
    tags.extraCount = 0;
  tags.extraTypes = extraTypes;
  uint32_t length = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) == 1 && data != nullptr)
    tags.profile = std::span(static_cast<const uint8_t*>(data), length);
  tags.orientation = ReadOrientation(tiff);
  if (!tags.hasPhotometric)
    tags.photometric = tags.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  return tags;
}

// The colour samples a pixel of the photometric has before its extra samples.
int LeadingSamples(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_PALETTE:
      return 1;
    case PHOTOMETRIC_SEPARATED:
      return 4;
    default:
      return 3;
  }
}

// The palette as 16-bit colours. Some writers store 8-bit values in the 16-bit table: when no
// entry goes above 255, the table is taken as 8-bit, as libtiff's own conversion does.
std::vector<uint16_t> ReadPalette(TIFF* tiff, uint16_t bits) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue)
    return {};
  const std::size_t entries = std::size_t{1} << bits;
  bool eightBit = true;
  for (std::size_t i = 0; i < entries; ++i)
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
  std::vector<uint16_t> palette(entries * 3);
  for (std::size_t i = 0; i < entries; ++i) {
    const uint16_t scale = eightBit ? 257 : 1;
    palette[i * 3] = static_cast<uint16_t>(red[i] * scale);
    palette[i * 3 + 1] = static_cast<uint16_t>(green[i] * scale);
    palette[i * 3 + 2] = static_cast<uint16_t>(blue[i] * scale);
  }
  return palette;
}

// The specified header check's own refusal, in its words, before any of this reader's.
bool SizeFits(const TTags& tags, TMessageHost& host) {
  if (tags.width == 0 || tags.height == 0) {
    host.ShowMessage("Height or Width = 0");
    return false;
  }
  return true;
}

std::optional<TSampleType> SampleType(uint16_t sampleFormat) {
  switch (sampleFormat) {
    case SAMPLEFORMAT_UINT:
      return TSampleType::Unsigned;
    case SAMPLEFORMAT_INT:
      return TSampleType::Signed;
    case SAMPLEFORMAT_IEEEFP:
      return TSampleType::Float;
    default:
      return std::nullopt;
  }
}

bool SamplesReadable(const TTags& tags, std::string& why) {
  const std::optional<TSampleType> type = SampleType(tags.sampleFormat);
  if (tags.bits == 0) {
    why = "it does not say how many bits its samples have";
    return false;
  }
  if (!type) {
    why = "its samples are neither integers nor floating point";
    return false;
  }
  if (TSampleScale::Needed(tags.bits, *type) &&
      !TSampleScale::For(tags.bits, *type, std::nullopt, std::nullopt, why))
    return false;
  if (tags.samples < LeadingSamples(tags.photometric)) {
    why = "it has " + std::to_string(tags.samples) + " samples a pixel, too few for its colours";
    return false;
  }
  if (tags.photometric == PHOTOMETRIC_SEPARATED && tags.inkSet != INKSET_CMYK) {
    why = "its inks are not cyan, magenta, yellow and black";
    return false;
  }
  return true;
}

// What the photometric and the extra samples make of a file.
struct TKind {
  int leading = 3;
  bool alpha = false, grey = false, palette = false, cmyk = false, lab = false;
  // What libtiff turns into 8-bit RGB itself (YCbCr, CIE L*a*b*, ...).
  bool convertedByLibtiff = false;
};

TKind Classify(const TTags& tags) {
  TKind kind;
  kind.leading = LeadingSamples(tags.photometric);
  kind.alpha = tags.samples > kind.leading && tags.extraCount > 0 &&
               (tags.extraTypes[0] == EXTRASAMPLE_ASSOCALPHA ||
                tags.extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
  kind.grey =
      tags.photometric == PHOTOMETRIC_MINISBLACK || tags.photometric == PHOTOMETRIC_MINISWHITE;
  kind.palette = tags.photometric == PHOTOMETRIC_PALETTE;
  kind.cmyk = tags.photometric == PHOTOMETRIC_SEPARATED;
  kind.lab = tags.photometric == PHOTOMETRIC_CIELAB || tags.photometric == PHOTOMETRIC_ICCLAB;
  const bool storedRgb =
      tags.photometric == PHOTOMETRIC_RGB ||
      (tags.photometric == PHOTOMETRIC_YCBCR && tags.compression == COMPRESSION_JPEG);
  kind.convertedByLibtiff = !kind.grey && !kind.palette && !kind.cmyk && !kind.lab && !storedRgb;
  return kind;
}

// An 8-bit RGB file that is shown as stored needs none of this reader's conversions.
bool ShownAsStored(const TTags& tags, const TKind& kind, const TInputPolicy& policy) {
  const bool profileShown =
      tags.profile.empty() || (IsSrgbProfile(tags.profile) && !policy.KeepColours);
  // A picture that stands as stored.
  const bool upright = tags.orientation.Value <= 1;
  return tags.bits == 8 && tags.sampleFormat == SAMPLEFORMAT_UINT &&
         (tags.samples == 3 || tags.samples == 4) && !kind.grey && !kind.palette && !kind.cmyk &&
         !kind.lab && !kind.alpha && upright &&
         (profileShown || (kind.convertedByLibtiff && tags.photometric != PHOTOMETRIC_YCBCR));
}

bool Convertible(const TTags& tags, const TKind& kind, std::string& why) {
  const bool plain = tags.sampleFormat == SAMPLEFORMAT_UINT && (tags.bits == 8 || tags.bits == 16);
  if (kind.convertedByLibtiff &&
      (tags.bits != 8 || !plain || (tags.samples != 3 && tags.samples != 4)))
    why = "its colours are stored in a way only 8-bit, 3 or 4-sample files are read in";
  else if ((kind.cmyk || kind.lab) && !plain)
    why = "its ink or L*a*b* samples are not 8 or 16-bit unsigned integers";
  else if (kind.palette && (tags.sampleFormat != SAMPLEFORMAT_UINT || tags.bits > 16))
    why = "its palette indices are not unsigned integers of 16 bits at most";
  else if (kind.lab && kind.alpha && tags.extraTypes[0] == EXTRASAMPLE_ASSOCALPHA)
    why = "its alpha is multiplied into its L*a*b* colours";
  else if (kind.palette && tags.bits == 16 && tags.samples > 1)
    why = "its palette indices have 16 bits and extra samples";
  else if (tags.samples > 255)
    why = "it has more samples a pixel than are read";
  else
    return true;
  return false;
}

// The image and the format of its samples as stored, before any palette or libtiff conversion.
std::unique_ptr<TTiffImage> StoredImage(TIFF* tiff, const TTags& tags, const TKind& kind) {
  auto image = std::make_unique<TTiffImage>();
  image->Width = tags.width;
  image->Height = tags.height;
  image->Orientation = tags.orientation;
  const uint32_t sampleBytes = tags.bits < 8 ? 1u : tags.bits / 8u;
  image->Shape = TTiffShape{tags.width, tags.height, tags.samples * sampleBytes, true, tags.bits};
  image->StoredSamples = tags.samples;
  TLineFormat& format = image->Format;
  format.Bits = static_cast<uint8_t>(tags.bits);
  if (const auto type = SampleType(tags.sampleFormat);
      !kind.palette && TSampleScale::Needed(tags.bits, *type)) {
    std::string unused;
    image->Scale = TSampleScale::For(tags.bits, *type, tags.low, tags.high, unused);
    format.Bits = image->Scale->OutputBits();
  }
  format.Samples = static_cast<uint8_t>(std::min<int>(tags.samples, 255));
  format.AlphaIndex = kind.alpha ? static_cast<int8_t>(kind.leading) : int8_t{-1};
  format.Premultiplied = kind.alpha && tags.extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
  format.Model = kind.grey   ? TColourModel::Grey
                 : kind.cmyk ? TColourModel::Cmyk
                 : kind.lab  ? TColourModel::Lab
                             : TColourModel::Rgb;
  float* white = nullptr;
  if (kind.lab && TIFFGetField(tiff, TIFFTAG_WHITEPOINT, &white) == 1 && white != nullptr)
    format.LabWhite = {white[0], white[1]};
  format.Lab =
      tags.photometric == PHOTOMETRIC_ICCLAB ? TLabEncoding::OffsetAb : TLabEncoding::SignedAb;
  format.MinIsWhite = tags.photometric == PHOTOMETRIC_MINISWHITE;
  return image;
}

// Palette indices reach the converter as 16-bit red, green, blue (and alpha).
bool TakePalette(TIFF* tiff, const TTags& tags, bool alpha, TTiffImage& image) {
  image.Palette = ReadPalette(tiff, tags.bits);
  if (image.Palette.empty()) return false;
  image.Format.Bits = 16;
  image.Format.Samples = alpha ? 4 : 3;
  image.Format.AlphaIndex = alpha ? 3 : -1;
  return true;
}

// The tags that must be alike in every directory of channels stored apart.
bool SamePlane(const TTags& a, const TTags& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits &&
         a.sampleFormat == b.sampleFormat && a.samples == b.samples &&
         a.photometric == b.photometric && a.low == b.low && a.high == b.high;
}

// Grey planes of one channel each become the red, green and blue of one image.
bool TakePlanes(TIFF* tiff, const TTags& tags, const TKind& kind,
                const std::vector<uint64_t>& planes, TTiffImage& image, std::string& why) {
  if (tags.samples != 1 || !kind.grey || planes.size() > 3) {
    why = "its channels are not grey planes of one sample";
    return false;
  }
  for (std::size_t i = 1; i < planes.size(); ++i) {
    if (SeekTiffDirectory(tiff, planes[i]) && SamePlane(ReadTags(tiff), tags)) continue;
    why = "its channels do not all have the same size and samples";
    return false;
  }
  image.Planes = planes;
  image.Format.Model = TColourModel::Rgb;
  image.Format.Samples = 3;
  image.Format.MinIsWhite = false;
  return true;
}

class TTiffReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "TIFF"; }
  bool Recognises(std::span<const uint8_t> head) const override {
    if (head.size() < 4) return false;
    const bool little =
        head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big =
        head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
  }
  std::vector<std::string_view> Extensions() const override { return {".TIF", ".TIFF"}; }

  TInFileKind Kind() const override { return fkTiff; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider&,
                                         const TInputPolicy& policy) const override {
    TiffPtr tiff = OpenTiff(path);
    if (!tiff) {
      host.ShowMessage("Cannot read this TIFF: libtiff cannot open it");
      return std::nullopt;
    }
    std::string why;
    const auto refuse = [&](const std::string& reason) -> std::optional<TImageHeader> {
      host.ShowMessage("Cannot read this TIFF: " + reason);
      return std::nullopt;
    };
    // A page asked for is read as a page: of an OME-TIFF, one plane.
    const std::optional<TOmeChannels> ome =
        policy.Page != 1
            ? TOmeChannels{}
            : FindOmeChannels(tiff.get(), std::filesystem::path(path).filename().string(),
                              policy.Channels, why);
    if (!ome) return refuse(why);
    if (!ome->Directories.empty()) return ChannelsHeader(path, std::move(tiff), *ome, host, policy);
    if (!policy.Channels.empty())
      return refuse("it is no OME-TIFF of channels stored apart, which --channels picks from");
    const std::optional<TTiffPage> page = FindTiffPage(tiff.get(), policy.Page, why);
    if (!page) return refuse(why);
    auto header = PageHeader(path, std::move(tiff), *page, {}, host, policy);
    if (header && page->Pages > 1 && policy.Page == 1)
      host.ShowWarning("it has " + FormatGrouped(page->Pages) +
                       " pages; the first is read (--page N reads another)");
    return header;
  }

 private:
  // An OME-TIFF's channels, each a sample of the pixel.
  static std::optional<TImageHeader> ChannelsHeader(const std::string& path, TiffPtr tiff,
                                                    const TOmeChannels& ome, TMessageHost& host,
                                                    const TInputPolicy& policy) {
    const TTiffPage first{ome.Directories.front(), 1};
    if (!SeekTiffDirectory(tiff.get(), first.Directory)) {
      host.ShowMessage("Cannot read this TIFF: the directory of its first channel cannot be read");
      return std::nullopt;
    }
    auto header = PageHeader(path, std::move(tiff), first, ome.Directories, host, policy);
    if (header && ome.Count > 3 && policy.Channels.empty())
      host.ShowWarning("it has " + FormatGrouped(ome.Count) +
                       " channels; the first three are shown as red, green and blue "
                       "(--channels LIST shows others)");
    return header;
  }

  // The header of the page's directory, where `tiff` stands; `planes`, of more than one
  // directory, are channels stored apart.
  static std::optional<TImageHeader> PageHeader(const std::string& path, TiffPtr tiff,
                                                const TTiffPage& page,
                                                const std::vector<uint64_t>& planes,
                                                TMessageHost& host, const TInputPolicy& policy) {
    const TTags tags = ReadTags(tiff.get());
    if (!SizeFits(tags, host)) return std::nullopt;
    const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
      host.ShowMessage("Cannot read this TIFF: " + why);
      return std::nullopt;
    };
    std::string why;
    if (!SamplesReadable(tags, why)) return refuse(why);
    const TKind kind = Classify(tags);
    // The specified check reads the first directory.
    if (page.Directory == 0 && ShownAsStored(tags, kind, policy)) {
      tiff.reset();
      return TiffHeader(path, host);
    }
    if (!Convertible(tags, kind, why)) return refuse(why);
    auto image = StoredImage(tiff.get(), tags, kind);
    image->Shape.Directory = page.Directory;
    if (planes.size() > 1 && !TakePlanes(tiff.get(), tags, kind, planes, *image, why))
      return refuse(why);
    TLineFormat& format = image->Format;
    if (kind.palette && !TakePalette(tiff.get(), tags, kind.alpha, *image))
      return refuse("its palette is missing");
    if (kind.convertedByLibtiff) {
      // libtiff's conversion gives 8-bit red, green, blue and, for four samples, alpha.
      format.Bits = 8;
      format.Model = TColourModel::Rgb;
      format.Premultiplied = kind.alpha;  // its alpha comes multiplied in
    }
    if (image->TurnedBytes() > kWholeImageCapBytes)
      return refuse("it is turned by its orientation, so it must be held whole, which would take " +
                    MiBText(image->TurnedBytes()) + " of memory, more than the " +
                    MiBText(kWholeImageCapBytes) + " allowed");
    std::vector<uint8_t> keep;
    const std::span<const uint8_t> profile =
        kind.convertedByLibtiff && tags.photometric != PHOTOMETRIC_YCBCR
            ? std::span<const uint8_t>()
            : tags.profile;
    if (!SettleColour(profile, format.Model, policy, keep, image->Profile, why)) return refuse(why);
    return DecodedHeader(path, std::move(image), std::move(keep));
  }
};

}  // namespace

const TInputReader& TiffInputReader() {
  static const TTiffReader reader;
  return reader;
}

}  // namespace ardentile
