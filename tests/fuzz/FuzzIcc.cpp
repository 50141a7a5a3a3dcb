// Embedded colour profiles, LittleCMS underneath, on arbitrary bytes: the checks that decide
// whether a profile is applied, and a line converted through it for each colour model.
#include <vector>

#include "source/ColourProfile.h"
#include "source/PixelConversion.h"

using namespace ardentile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> profile(data, size);
  IsSrgbProfile(profile);
  constexpr uint32_t kWidth = 64;
  for (const TColourModel model : {TColourModel::Grey, TColourModel::Rgb, TColourModel::Cmyk}) {
    if (!ProfileFits(profile, model)) continue;
    for (const int bits : {8, 16}) {
      const int samples = ColourChannels(model) + 1;
      std::string why;
      auto transform = TColourTransform::Create(profile, model, bits, samples, why);
      if (!transform) continue;
      TLineFormat format;
      format.Model = model;
      format.Bits = static_cast<uint8_t>(bits);
      format.Samples = static_cast<uint8_t>(samples);
      format.AlphaIndex = static_cast<int8_t>(samples - 1);
      TPixelConverter converter(format, kWidth, std::move(transform), false, {255, 255, 255});
      std::vector<uint8_t> in(kWidth * samples * bits / 8);
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37);
      std::vector<uint8_t> out(kWidth * 3);
      converter.Convert(in.data(), out.data());
    }
  }
  return 0;
}
