#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ardentile {

// Lab: CIE L*a*b* relative to the D50 white, as TIFF stores it; it needs no profile.
enum class TColourModel : uint8_t { Grey, Rgb, Cmyk, Lab };

// Colour samples a pixel of the model has.
constexpr int ColourChannels(TColourModel model) {
  return model == TColourModel::Grey ? 1 : model == TColourModel::Cmyk ? 4 : 3;
}

// Whether an embedded profile describes sRGB, so that its pixels are shown as they are: its
// conversion to sRGB leaves every colour where it is, whatever the profile calls itself.
bool IsSrgbProfile(std::span<const uint8_t> profile);

// The profile's description as it names itself ("Adobe RGB (1998)"), in its English text;
// empty when LittleCMS cannot read it or it gives none.
std::string ProfileDescription(std::span<const uint8_t> profile);

// Whether LittleCMS can read the profile and it describes pixels of that model; a profile
// that does not is ignored, as browsers ignore it.
bool ProfileFits(std::span<const uint8_t> profile, TColourModel model);

// The CMYK profile that stands in for a missing one (a standard press profile that Debian
// ships); empty with the reason when it is not installed.
const std::vector<uint8_t>& StandardCmykProfile(std::string& why);

// Turns pixels described by a profile into sRGB with LittleCMS, perceptual intent. A profile is
// read with LittleCMS's allocations capped by its size, its tags checked to lie inside it.
class TColourTransform {
 public:
  // For pixels of `samples` samples of `bits` (8 or 16, machine byte order), the colour
  // samples of the model first and the rest skipped; the output is RGB of the same bits.
  // Empty with the reason when the profile cannot be used.
  static std::unique_ptr<TColourTransform> Create(std::span<const uint8_t> profile,
                                                  TColourModel model, int bits, int samples,
                                                  std::string& why);
  // Owns a LittleCMS transform, and the context it was made in when that is not the
  // default one.
  explicit TColourTransform(void* handle, std::shared_ptr<void> context = nullptr)
      : handle_(handle), context_(std::move(context)) {}
  virtual ~TColourTransform();
  TColourTransform(const TColourTransform&) = delete;
  TColourTransform& operator=(const TColourTransform&) = delete;

  virtual void Apply(const void* in, void* out, uint32_t pixels);

 protected:
  void* Handle() const { return handle_; }

 private:
  void* handle_;
  std::shared_ptr<void> context_;  // deleted after the transform
};

}  // namespace ardentile
