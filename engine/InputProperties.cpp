/*
 * Turns an opened image into name and value pairs of text. JobProperties starts from
 * InputProperties when asked, or from an empty list, and then appends what the decoder reports.
 * InputProperties takes its facts from the decoder where there is one, and adds colour and samples
 * per pixel only for a TConvertedImage.
 */
#include "engine/InputProperties.h"

#include <string>

#include "source/ColourProfile.h"
#include "source/DecodedImage.h"
#include "source/InputReader.h"

namespace ardentile {
namespace {

std::string FormatOf(const TVorel& vorel) {
  // A decoder's own name wins; Kind is looked at only without one.
  if (vorel.Decoded) return std::string(vorel.Decoded->FormatName());
  switch (vorel.Kind) {
    case fkTiff:
      return "TIFF";
    case fkKro:
      return "Kolor Raw";
    case fkRaw:
      return "raw";
    default:
      return "unknown";
  }
}

const char* ModelName(TColourModel model) {
  switch (model) {
    case TColourModel::Grey:
      return "grey";
    case TColourModel::Cmyk:
      return "CMYK";
    case TColourModel::Lab:
      return "L*a*b*";
    default:
      return "RGB";
  }
}

void AddProfile(TSourceProperties& properties, const std::vector<uint8_t>& profile) {
  if (profile.empty()) {
    properties.emplace_back("icc-profile", "none");
    return;
  }
  // A profile without a readable description is still reported, as "embedded".
  const std::string description = ProfileDescription(profile);
  properties.emplace_back("icc-profile", description.empty() ? "embedded" : description);
  properties.emplace_back("icc-profile-bytes", std::to_string(profile.size()));
}

}  // namespace

TSourceProperties InputProperties(const TVorel& vorel) {
  // Null both when there is no decoder and when the decoder is of another type, so each use below
  // tests it first.
  const auto* converted = dynamic_cast<const TConvertedImage*>(vorel.Decoded.get());
  const int bits = vorel.Decoded ? vorel.Decoded->StoredBits() : vorel.BitsPerSample;
  TSourceProperties properties{
      {"width", std::to_string(vorel.Width)},
      {"height", std::to_string(vorel.Height)},
      {"format", FormatOf(vorel)},
      {"bits-per-sample", std::to_string(bits)},
      {"alpha", vorel.Decoded && vorel.Decoded->HasAlpha() ? "yes" : "no"},
  };
  if (converted != nullptr) {
    properties.emplace_back("colour", ModelName(converted->Format.Model));
    properties.emplace_back("samples-per-pixel", std::to_string(converted->Format.Samples));
  }
  // The image's own profile wins; the converted one stands in only when that is empty. Testing for
  // null in the condition keeps the last branch from dereferencing a null pointer.
  AddProfile(properties, !vorel.IccProfile.empty() || converted == nullptr ? vorel.IccProfile
                                                                           : converted->Profile);
  // As EXIF numbers it; the tiles show the picture turned upright.
  const int orientation =
      converted != nullptr && converted->Orientation.Given() ? converted->Orientation.Value : 1;
  // 1, upright in EXIF, stands when no orientation was given.
  properties.emplace_back("orientation", std::to_string(orientation));
  return properties;
}

TSourceProperties JobProperties(const TVorel& vorel, bool asked) {
  TSourceProperties properties = asked ? InputProperties(vorel) : TSourceProperties();
  // Appended even when asked is false; with no decoder either, the list stays empty.
  if (vorel.Decoded)
    for (auto& property : vorel.Decoded->Properties()) properties.push_back(std::move(property));
  return properties;
}

}  // namespace ardentile
