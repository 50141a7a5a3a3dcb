/*
 * Checks colour profiles and turns pixels into sRGB through LittleCMS. A profile comes in as bytes
 * and is opened anew for each check; its handle is closed on return, and only the transform that
 * Create makes lives on, owned by a TColourTransform. SpaceOf and PixelType translate the colour
 * model into LittleCMS's two numberings, one to compare with a profile's header and one to
 * describe pixel layouts.
 */
#include "source/ColourProfile.h"

#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace ardentile {

namespace {

struct TProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using TProfilePtr = std::unique_ptr<void, TProfileCloser>;

// Null for an empty profile, for one LittleCMS cannot read, and for a size that the cast to 32
// bits would cut short.
TProfilePtr OpenProfile(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
  return TProfilePtr(
      cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

cmsColorSpaceSignature SpaceOf(TColourModel model) {
  switch (model) {
    case TColourModel::Grey:
      return cmsSigGrayData;
    case TColourModel::Rgb:
      return cmsSigRgbData;
    case TColourModel::Lab:
      return cmsSigLabData;
    case TColourModel::Cmyk:
      break;
  }
  return cmsSigCmykData;
}

cmsUInt32Number PixelType(TColourModel model) {
  switch (model) {
    case TColourModel::Grey:
      return PT_GRAY;
    case TColourModel::Rgb:
      return PT_RGB;
    case TColourModel::Lab:
      return PT_Lab;
    case TColourModel::Cmyk:
      break;
  }
  return PT_CMYK;
}

}  // namespace

bool IsSrgbProfile(std::span<const uint8_t> profile) {
  const TProfilePtr handle = OpenProfile(profile);
  if (!handle || cmsGetColorSpace(handle.get()) != cmsSigRgbData) return false;
  char description[256] = {};
  if (cmsGetProfileInfoASCII(handle.get(), cmsInfoDescription, "en", "US", description,
                             sizeof description) == 0)
    return false;
  // Matched by text, case included: a description such as "sRGB IEC61966-2.1" passes, wherever in
  // it the word stands.
  return std::string(description).find("sRGB") != std::string::npos;
}

bool ProfileFits(std::span<const uint8_t> profile, TColourModel model) {
  const TProfilePtr handle = OpenProfile(profile);
  return handle && cmsGetColorSpace(handle.get()) == SpaceOf(model);
}

const std::vector<uint8_t>& StandardCmykProfile(std::string& why) {
  static std::once_flag once;
  static std::vector<uint8_t> bytes;
  // The file is read once, on the first call, while concurrent callers wait. A failed read is not
  // tried again: the vector stays empty and each later call gives the reason anew.
  std::call_once(once, [] {
    std::ifstream file(ARDENTILE_CMYK_PROFILE, std::ios::binary);
    if (file) bytes.assign(std::istreambuf_iterator<char>(file), {});
  });
  if (bytes.empty())
    why = std::string("it has no colour profile and the standard CMYK profile ") +
          ARDENTILE_CMYK_PROFILE + " is not installed (Debian package libgs-common)";
  return bytes;
}

std::unique_ptr<TColourTransform> TColourTransform::Create(std::span<const uint8_t> profile,
                                                           TColourModel model, int bits,
                                                           int samples, std::string& why) {
  const TProfilePtr source = OpenProfile(profile);
  if (!source || cmsGetColorSpace(source.get()) != SpaceOf(model)) {
    why = "its colour profile cannot be read";
    return nullptr;
  }
  // With 7 as the limit, RGB pixels may have up to 10 samples and CMYK up to 11. Fewer samples
  // than colours would make the extra count negative.
  const int channels = ColourChannels(model);
  // LittleCMS describes the samples it skips in a field of three bits.
  if (samples < channels || samples - channels > 7) {
    why = "it has more extra samples than its colour profile can be applied to";
    return nullptr;
  }
  const TProfilePtr srgb(cmsCreate_sRGBProfile());
  const cmsUInt32Number bytes = bits == 16 ? 2 : 1;
  // RGB with alpha at 16 bits gives 3 channels, 1 extra and 2 bytes: 8 bytes are read for a pixel
  // and 6 written, the alpha being dropped.
  const cmsUInt32Number in = COLORSPACE_SH(PixelType(model)) | CHANNELS_SH(channels) |
                             BYTES_SH(bytes) | EXTRA_SH(samples - channels);
  const cmsUInt32Number out = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(bytes);
  cmsHTRANSFORM transform =
      cmsCreateTransform(source.get(), in, srgb.get(), out, INTENT_PERCEPTUAL, 0);
  if (transform == nullptr) {
    why = "its colour profile cannot be applied";
    return nullptr;
  }
  // The finished transform no longer needs the two profiles, so both may close on return.
  return std::make_unique<TColourTransform>(transform);
}

TColourTransform::~TColourTransform() {
  cmsDeleteTransform(handle_);
}

void TColourTransform::Apply(const void* in, void* out, uint32_t pixels) {
  cmsDoTransform(handle_, in, out, pixels);
}

}  // namespace ardentile
