// HEIF and AVIF through libheif: the primary image, decoded whole (libheif has no way to hand
// out part of a coded image or grid), within kWholeImageCapBytes checked from the header.
// libheif applies the file's rotation, mirroring and crop as it decodes; the EXIF orientation
// the file may carry as well is not applied again, since the format makes those transforms the
// ones that count.
#include <lcms2.h>
#include <libheif/heif.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "source/DecodedImage.h"
#include "source/InputReader.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

struct THeifContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct THeifHandleFree {
  void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct THeifImageFree {
  void operator()(const heif_image* image) const { heif_image_release(image); }
};
struct THeifOptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct TProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TCurveFree {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

using THeifContext = std::unique_ptr<heif_context, THeifContextFree>;
using THeifHandle = std::unique_ptr<const heif_image_handle, THeifHandleFree>;

// The plugins (x265's and AOM's decoders) are loaded once for the process.
void InitialiseLibheif() {
  static const bool done = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)done;
}

// libheif's own words, without the line end some of its messages carry.
std::string Reason(const heif_error& error) {
  std::string text = error.message != nullptr ? error.message : "";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text.empty() ? std::string("libheif cannot read it") : text;
}

// The file's primary image; empty with the reason when libheif cannot open it.
THeifHandle OpenPrimary(const std::string& path, THeifContext& context, std::string& why) {
  InitialiseLibheif();
  context.reset(heif_context_alloc());
  if (!context) {
    why = "not enough memory to open it";
    return nullptr;
  }
  heif_error error = heif_context_read_from_file(context.get(), path.c_str(), nullptr);
  heif_image_handle* handle = nullptr;
  if (error.code == heif_error_Ok)
    error = heif_context_get_primary_image_handle(context.get(), &handle);
  if (error.code != heif_error_Ok) {
    why = Reason(error);
    return nullptr;
  }
  return THeifHandle(handle);
}

// 16-bit samples hold the decoder's 10 or 12 bits; these are spread to the full 16.
void WidenSamples(uint16_t* samples, std::size_t count, int bits) {
  if (bits >= 16) return;
  const uint32_t top = (1u << bits) - 1u;
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t v = std::min<uint32_t>(samples[i], top);
    samples[i] = static_cast<uint16_t>((v * 65535u + top / 2) / top);
  }
}

class THeifImage final : public TConvertedImage {
 public:
  explicit THeifImage(std::string_view name) : name_(name) {}
  std::string_view FormatName() const override { return name_; }

  // The bits of the coded samples: 8, or 10 and 12 decoded into 16-bit samples.
  int CodedBits = 8;

 protected:
  bool OpenLines(const std::string& path, std::string& why) override {
    THeifContext context;
    const THeifHandle handle = OpenPrimary(path, context, why);
    if (!handle) return false;
    // A grid's tiles are decoded on the job's threads; 0 keeps them on this one.
    heif_context_set_max_decoding_threads(
        context.get(), DecoderThreads() > 1 ? static_cast<int>(DecoderThreads()) : 0);
    const bool alpha = HasAlpha();
    const heif_chroma chroma =
        Format.Bits == 8
            ? (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
            : (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE);
    const std::unique_ptr<heif_decoding_options, THeifOptionsFree> options(
        heif_decoding_options_alloc());
    heif_image* decoded = nullptr;
    heif_error error =
        heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
    image_.reset(decoded);
    if (error.code != heif_error_Ok) {
      why = Reason(error);
      return false;
    }
    if (heif_image_get_width(decoded, heif_channel_interleaved) != static_cast<int>(Width) ||
        heif_image_get_height(decoded, heif_channel_interleaved) != static_cast<int>(Height)) {
      why = "its decoded image is not the size its header gives";
      return false;
    }
    int stride = 0;
    plane_ = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    stride_ = static_cast<std::size_t>(stride);
    if (plane_ == nullptr) {
      why = "libheif gave no pixels";
      return false;
    }
    return true;
  }

  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override {
    if (plane_ == nullptr || line >= Height) {
      why = "the line cannot be had";
      return false;
    }
    const std::size_t bytes = std::size_t{Width} * Format.Samples * (Format.Bits / 8u);
    std::memcpy(samples, plane_ + line * stride_, bytes);
    if (Format.Bits == 16) WidenSamples(reinterpret_cast<uint16_t*>(samples), bytes / 2, CodedBits);
    return true;
  }

  void CloseLines() override {
    plane_ = nullptr;
    image_.reset();
  }

 private:
  std::string_view name_;
  std::unique_ptr<const heif_image, THeifImageFree> image_;
  const uint8_t* plane_ = nullptr;
  std::size_t stride_ = 0;
};

// What decoding takes: libheif's planes of the coded image (at most one sample a channel
// each pixel), then the interleaved RGB(A) it converts them into.
uint64_t DecodingBytes(uint32_t width, uint32_t height, int samples, int bits) {
  const uint64_t plane = uint64_t{width} * height * static_cast<uint64_t>(samples) * (bits / 8u);
  return 2 * plane;
}

// An ICC profile for colours that the file describes by their primaries and transfer (an
// nclx box) rather than by a profile; empty when they are sRGB's, or unknown.
std::vector<uint8_t> NclxProfile(const heif_color_profile_nclx& nclx, TMessageHost& host) {
  const auto transfer = nclx.transfer_characteristics;
  if (transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ ||
      transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG) {
    host.ShowWarning(
        "its colours are high dynamic range (" +
        std::string(transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ ? "PQ" : "HLG") +
        "); they are shown as stored, not tone-mapped");
    return {};
  }
  const bool srgbPrimaries = nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                             nclx.color_primaries == heif_color_primaries_unspecified;
  double gamma = 0;  // 0: the sRGB curve
  if (transfer == heif_transfer_characteristic_linear) gamma = 1.0;
  if (transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_M) gamma = 2.2;
  if (transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G) gamma = 2.8;
  if (srgbPrimaries && gamma == 0) return {};
  const cmsCIExyY white{nclx.color_primary_white_x, nclx.color_primary_white_y, 1.0};
  const cmsCIExyYTRIPLE primaries{{nclx.color_primary_red_x, nclx.color_primary_red_y, 1.0},
                                  {nclx.color_primary_green_x, nclx.color_primary_green_y, 1.0},
                                  {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1.0}};
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  const std::unique_ptr<cmsToneCurve, TCurveFree> curve(
      gamma == 0 ? cmsBuildParametricToneCurve(nullptr, 4, srgb) : cmsBuildGamma(nullptr, gamma));
  if (!curve || white.y <= 0) return {};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  const std::unique_ptr<void, TProfileClose> profile(
      cmsCreateRGBProfile(&white, &primaries, curves));
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  return bytes;
}

// The profile the pixels are described by: an embedded ICC profile first, else one made
// from the nclx description.
std::vector<uint8_t> ColourProfileOf(const heif_image_handle* handle, TMessageHost& host) {
  std::vector<uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
  if (!profile.empty() &&
      heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
    return profile;
  heif_color_profile_nclx* nclx = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok ||
      nclx == nullptr)
    return {};
  std::vector<uint8_t> made = NclxProfile(*nclx, host);
  heif_nclx_color_profile_free(nclx);
  return made;
}

class THeifReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "HEIF/AVIF"; }
  bool Recognises(std::span<const uint8_t> head) const override {
    const heif_filetype_result result =
        heif_check_filetype(head.data(), static_cast<int>(head.size()));
    return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
  }
  std::vector<std::string_view> Extensions() const override {
    return {".HEIC", ".HEIF", ".AVIF", ".HIF"};
  }

  TInFileKind Kind() const override { return fkDecoded; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider&,
                                         const TInputPolicy& policy) const override {
    const std::string name = FormatOf(path);
    const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
      host.ShowMessage("Cannot read this " + name + ": " + why);
      return std::nullopt;
    };
    THeifContext context;
    std::string why;
    const THeifHandle handle = OpenPrimary(path, context, why);
    if (!handle) return refuse(why);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) return refuse("its image has no size");
    auto image = std::make_unique<THeifImage>(name == "AVIF" ? "AVIF" : "HEIF");
    image->Width = static_cast<uint32_t>(width);
    image->Height = static_cast<uint32_t>(height);
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    image->CodedBits = bits > 8 ? std::min(bits, 16) : 8;
    TLineFormat& format = image->Format;
    format.Bits = image->CodedBits > 8 ? 16 : 8;
    format.Samples = alpha ? 4 : 3;
    format.AlphaIndex = alpha ? 3 : -1;
    format.Premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const uint64_t bytes = DecodingBytes(image->Width, image->Height, format.Samples, format.Bits);
    if (bytes > kWholeImageCapBytes)
      return refuse("it must be decoded whole, which would take " + MiBText(bytes) +
                    " of memory, more than the " + MiBText(kWholeImageCapBytes) + " allowed");
    const std::vector<uint8_t> profile = ColourProfileOf(handle.get(), host);
    std::vector<uint8_t> keep;
    if (!SettleColour(profile, format.Model, policy, keep, image->Profile, why)) return refuse(why);
    return DecodedHeader(path, std::move(image), std::move(keep));
  }

 private:
  // The name messages give a file: AVIF by its extension or brand, else HEIF.
  static std::string FormatOf(const std::string& path) {
    uint8_t head[12] = {};
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
      const std::size_t got = std::fread(head, 1, sizeof head, file);
      std::fclose(file);
      if (got == sizeof head && std::memcmp(head + 8, "avi", 3) == 0) return "AVIF";
    }
    return "HEIF";
  }
};

}  // namespace

const TInputReader& HeifInputReader() {
  static const THeifReader reader;
  return reader;
}

}  // namespace ardentile
