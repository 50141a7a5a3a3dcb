// PNG through libspng, one row at a time, with the orientation of its eXIf chunk (or XMP)
// applied. An interlaced PNG cannot be delivered in row order before its last pass, so it is
// decoded whole, within kWholeImageCapBytes.
#include <spng.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "source/DecodedImage.h"
#include "source/InputReader.h"
#include "source/Orientation.h"
#include "source/VorelManager.h"
#include "source/VorelUtils.h"
#include "source/XmpOrientation.h"

namespace ardentile {

namespace {

// Chunks beyond these sizes (a profile or a text that inflates to gigabytes) are refused.
constexpr std::size_t kChunkLimitBytes = std::size_t{64} << 20;

constexpr int kCannotOpen = std::numeric_limits<int>::min();

struct TSpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// A decoder reading the file; spng reads through the stdio stream as it goes.
struct TPngDecoder {
  std::unique_ptr<std::FILE, FileCloser> File;
  std::unique_ptr<spng_ctx, TSpngFree> Context;

  // 0 or spng's error code; kCannotOpen when the file cannot be opened.
  int Open(const std::string& path) {
    File.reset(std::fopen(path.c_str(), "rb"));
    if (!File) return kCannotOpen;
    Context.reset(spng_ctx_new(0));
    if (!Context) return SPNG_EMEM;
    spng_set_chunk_limits(Context.get(), kChunkLimitBytes, kChunkLimitBytes);
    return spng_set_png_file(Context.get(), File.get());
  }
};

std::string Reason(int error) {
  if (error == kCannotOpen) return "the file cannot be opened";
  if (error == SPNG_IO_EOF) return "the file ends before its image does";
  return spng_strerror(error);
}

class TPngImage final : public TConvertedImage {
 public:
  std::string_view FormatName() const override { return "PNG"; }

  int DecodeFormat = SPNG_FMT_RGBA8;
  bool Interlaced = false;

 protected:
  bool OpenLines(const std::string& path, std::string& why) override {
    rowBytes_ = std::size_t{Width} * Format.Samples * (Format.Bits / 8u);
    const int opened = decoder_.Open(path);
    if (opened != 0) {
      why = Reason(opened);
      return false;
    }
    spng_ctx* context = decoder_.Context.get();
    if (Interlaced) {
      std::size_t size = 0;
      int error = spng_decoded_image_size(context, DecodeFormat, &size);
      if (error == 0 && size != rowBytes_ * Height) error = SPNG_EINTERNAL;
      if (error == 0) {
        try {
          // Left unfilled: the decoder writes every byte, and a damaged file that claims a
          // large image fails without the whole of it ever being touched.
          whole_ = std::make_unique_for_overwrite<uint8_t[]>(size);
        } catch (const std::bad_alloc&) {
          why = "not enough memory to decode the interlaced image whole (" + MiBText(size) + ")";
          return false;
        }
        error = spng_decode_image(context, whole_.get(), size, DecodeFormat, SPNG_DECODE_TRNS);
      }
      if (error != 0) {
        why = Reason(error);
        return false;
      }
      return true;
    }
    const int error = spng_decode_image(context, nullptr, 0, DecodeFormat,
                                        SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (error != 0) {
      why = Reason(error);
      return false;
    }
    next_ = 0;
    return true;
  }

  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override {
    if (!decoder_.Context || line >= Height) {
      why = failure_.empty() ? std::string("the line cannot be had") : failure_;
      return false;
    }
    if (Interlaced) {
      std::memcpy(samples, whole_.get() + line * rowBytes_, rowBytes_);
      return true;
    }
    if (line != next_) {
      why = "its rows can only be read in order";
      return false;
    }
    const int error = spng_decode_row(decoder_.Context.get(), samples, rowBytes_);
    if (error != 0 && error != SPNG_EOI) {
      failure_ = why = Reason(error);
      decoder_.Context.reset();
      return false;
    }
    ++next_;
    return true;
  }

  void CloseLines() override {
    decoder_.Context.reset();
    decoder_.File.reset();
    whole_.reset();
    failure_.clear();
  }

 private:
  TPngDecoder decoder_;
  std::size_t rowBytes_ = 0;
  uint32_t next_ = 0;
  std::unique_ptr<uint8_t[]> whole_;
  std::string failure_;  // why the decoder stopped, for the lines asked for after
};

// How the picture stands: the orientation of its eXIf chunk, else of its XMP packet. A
// damaged EXIF block costs the metadata, not the picture: the user is told.
TOrientation ChunkOrientation(spng_ctx* context, TMessageHost& host) {
  TOrientation orientation;
  spng_exif exif{};
  if (spng_get_exif(context, &exif) == 0 && exif.data != nullptr) {
    bool damaged = false;
    orientation = ExifOrientation(
        std::span(reinterpret_cast<const uint8_t*>(exif.data), exif.length), damaged);
    if (damaged)
      host.ShowWarning(std::string("its EXIF metadata is damaged: ") +
                       (orientation.Given() ? "only its orientation is used"
                                            : "it is ignored, the picture is shown as stored"));
  }
  uint32_t count = 0;
  if (orientation.Given() || spng_get_text(context, nullptr, &count) != 0) return orientation;
  std::vector<spng_text> texts(count);
  if (spng_get_text(context, texts.data(), &count) != 0) return orientation;
  // libspng has inflated a compressed text already.
  for (const spng_text& text : texts)
    if (text.type == SPNG_ITXT && std::strncmp(text.keyword, "XML:com.adobe.xmp", 80) == 0 &&
        text.text != nullptr && !orientation.Given())
      orientation =
          XmpOrientation(std::span(reinterpret_cast<const uint8_t*>(text.text), text.length));
  return orientation;
}

// The image as libspng is to decode it: 8-bit RGB, or RGBA for alpha (a tRNS chunk included)
// and for 16 bits.
std::unique_ptr<TPngImage> PngImage(spng_ctx* context, const spng_ihdr& header,
                                    TMessageHost& host) {
  spng_trns transparency{};
  const bool hasTrns = spng_get_trns(context, &transparency) == 0;
  const bool alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || hasTrns;
  auto image = std::make_unique<TPngImage>();
  image->Width = header.width;
  image->Height = header.height;
  image->Orientation = ChunkOrientation(context, host);
  image->Interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
  TLineFormat& format = image->Format;
  format.Bits = header.bit_depth == 16 ? 16 : 8;
  format.Samples = format.Bits == 8 && !alpha ? 3 : 4;
  format.AlphaIndex = alpha ? 3 : -1;
  image->DecodeFormat = format.Bits == 16     ? SPNG_FMT_RGBA16
                        : format.Samples == 3 ? SPNG_FMT_RGB8
                                              : SPNG_FMT_RGBA8;
  return image;
}

// An interlaced file is decoded whole and a turned one held whole: both must fit the cap.
bool FitsWhole(const TPngImage& image, const spng_ihdr& header, std::string& why) {
  const TLineFormat& format = image.Format;
  if (image.Interlaced) {
    const uint64_t bytes =
        uint64_t{header.width} * header.height * format.Samples * (format.Bits / 8u);
    if (bytes > kWholeImageCapBytes) {
      why = "it is interlaced, so it must be decoded whole, which would take " + MiBText(bytes) +
            " of memory, more than the " + MiBText(kWholeImageCapBytes) + " allowed";
      return false;
    }
  }
  const uint64_t held = image.Interlaced ? uint64_t{header.width} * header.height * format.Samples *
                                               (format.Bits / 8u)
                                         : 0;
  if (image.TurnedBytes() > 0 && held + image.TurnedBytes() > kWholeImageCapBytes) {
    why = "it is turned by its orientation, so it must be held whole, which would take " +
          MiBText(held + image.TurnedBytes()) + " of memory, more than the " +
          MiBText(kWholeImageCapBytes) + " allowed";
    return false;
  }
  return true;
}

// The iCCP profile, unless an sRGB chunk says the pixels are sRGB whatever else the file holds.
std::span<const uint8_t> EmbeddedProfile(spng_ctx* context) {
  uint8_t intent = 0;
  spng_iccp iccp{};
  if (spng_get_srgb(context, &intent) != 0 && spng_get_iccp(context, &iccp) == 0 &&
      iccp.profile != nullptr)
    return std::span(reinterpret_cast<const uint8_t*>(iccp.profile), iccp.profile_len);
  return {};
}

class TPngReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "PNG"; }
  bool Recognises(std::span<const uint8_t> head) const override {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return head.size() >= sizeof kSignature &&
           std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
  }
  std::vector<std::string_view> Extensions() const override { return {".PNG"}; }

  TInFileKind Kind() const override { return fkDecoded; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider&,
                                         const TInputPolicy& policy) const override {
    const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
      host.ShowMessage("Cannot read this PNG: " + why);
      return std::nullopt;
    };
    TPngDecoder decoder;
    int error = decoder.Open(path);
    spng_ihdr header{};
    if (error == 0) error = spng_get_ihdr(decoder.Context.get(), &header);
    if (error != 0) return refuse(Reason(error));
    auto image = PngImage(decoder.Context.get(), header, host);
    std::string why;
    if (!FitsWhole(*image, header, why)) return refuse(why);
    const std::span<const uint8_t> profile = EmbeddedProfile(decoder.Context.get());
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE ||
                      header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    // A grey profile converts the first sample of the decoded pixels; the others repeat it.
    TLineFormat& format = image->Format;
    format.Model = grey && !profile.empty() && ProfileFits(profile, TColourModel::Grey)
                       ? TColourModel::Grey
                       : TColourModel::Rgb;
    std::vector<uint8_t> keep;
    if (!SettleColour(profile, format.Model, policy, keep, image->Profile, why)) return refuse(why);
    return DecodedHeader(path, std::move(image), std::move(keep));
  }
};

}  // namespace

const TInputReader& PngInputReader() {
  static const TPngReader reader;
  return reader;
}

}  // namespace ardentile
