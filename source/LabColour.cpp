#include "source/LabColour.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace ardentile {

namespace {

// The samples go through LittleCMS's own 16-bit Lab encoding: 8-bit samples map onto it
// exactly, 16-bit ones within 1/500 of a unit of a* or b*.
class TLabTransform final : public TColourTransform {
 public:
  TLabTransform(void* handle, TLabEncoding encoding, int bits, int samples,
                std::optional<cmsCIEXYZ> white)
      : TColourTransform(handle),
        encoding_(encoding),
        bits_(bits),
        samples_(samples),
        white_(white) {}

  void Apply(const void* in, void* out, uint32_t pixels) override {
    lab_.resize(std::size_t{pixels} * 3);
    const auto* bytes = static_cast<const uint8_t*>(in);
    const std::size_t stride = static_cast<std::size_t>(samples_) * (bits_ / 8);
    for (uint32_t x = 0; x < pixels; ++x) {
      std::array<uint16_t, 3> v = LabToV4(bytes + x * stride, encoding_, bits_);
      if (white_) ToD50(v);
      std::copy(v.begin(), v.end(), lab_.begin() + std::size_t{x} * 3);
    }
    cmsDoTransform(Handle(), lab_.data(), out, pixels);
  }

 private:
  // The colour relative to the file's white, as the same colour relative to D50.
  void ToD50(std::array<uint16_t, 3>& v) const {
    cmsCIELab lab;
    cmsCIEXYZ xyz, adapted;
    cmsLabEncoded2Float(&lab, v.data());
    cmsLab2XYZ(&*white_, &xyz, &lab);
    cmsAdaptToIlluminant(&adapted, &*white_, cmsD50_XYZ(), &xyz);
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &adapted);
    cmsFloat2LabEncoded(v.data(), &lab);
  }

  TLabEncoding encoding_;
  int bits_;
  int samples_;
  std::optional<cmsCIEXYZ> white_;
  std::vector<uint16_t> lab_;
};

}  // namespace

std::array<uint16_t, 3> LabToV4(const uint8_t* pixel, TLabEncoding encoding, int bits) {
  const bool offset = encoding == TLabEncoding::OffsetAb;
  if (bits == 8) {
    // a* = stored - 128 (offset) or the stored byte as signed; version 4 puts a* + 128 in
    // steps of 257.
    const auto ab = [&](uint8_t v) {
      return static_cast<uint16_t>((offset ? v : static_cast<uint8_t>(v ^ 0x80u)) * 257u);
    };
    return {static_cast<uint16_t>(pixel[0] * 257u), ab(pixel[1]), ab(pixel[2])};
  }
  uint16_t v[3];
  std::memcpy(v, pixel, sizeof v);
  const auto ab = [&](uint16_t stored) {
    const uint32_t shifted = offset ? stored : static_cast<uint16_t>(stored ^ 0x8000u);
    // (a* + 128) × 257 with a* = (shifted - 32768) / 256.
    return static_cast<uint16_t>(std::min<uint32_t>((shifted * 257u + 128u) / 256u, 65535u));
  };
  return {v[0], ab(v[1]), ab(v[2])};
}

std::unique_ptr<TColourTransform> CreateLabTransform(TLabEncoding encoding,
                                                     const std::array<double, 2>& white, int bits,
                                                     int samples, std::string& why) {
  std::optional<cmsCIEXYZ> whiteXyz;
  const double x = white[0], y = white[1];
  if (x > 0 && y > 0 && x + y < 1 && (std::abs(x - 0.3457) > 1e-3 || std::abs(y - 0.3585) > 1e-3)) {
    const cmsCIExyY chromaticity{x, y, 1.0};
    whiteXyz.emplace();
    cmsxyY2XYZ(&*whiteXyz, &chromaticity);
  }
  // L*a*b* values are measured colours: they are shown as measured. A perceptual intent from a
  // version 4 Lab profile would have LittleCMS lift the black point, lightening dark colours.
  // Unoptimised: the precalculated table LittleCMS would build instead strays by up to 18 of
  // 255 near the edge of the sRGB gamut, where the sRGB curve is steep.
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      lab && srgb
          ? cmsCreateTransform(lab, TYPE_Lab_16, srgb, bits == 16 ? TYPE_RGB_16 : TYPE_RGB_8,
                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE)
          : nullptr;
  if (lab) cmsCloseProfile(lab);
  if (srgb) cmsCloseProfile(srgb);
  if (transform == nullptr) {
    why = "its L*a*b* colours cannot be converted";
    return nullptr;
  }
  return std::make_unique<TLabTransform>(transform, encoding, bits, samples, whiteXyz);
}

}  // namespace ardentile
