#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "source/ColourProfile.h"
#include "source/LabColour.h"

namespace ardentile {

// A 16-bit sample as 8 bits: round(v × 255 / 65535). Every reader narrows samples with this.
constexpr uint8_t To8Bits(uint16_t v) {
  return static_cast<uint8_t>((uint32_t{v} * 255u + 32767u) / 65535u);
}

// How the samples of a decoded line lie.
struct TLineFormat {
  TColourModel Model = TColourModel::Rgb;
  uint8_t Bits = 8;        // 8 or 16
  uint8_t Samples = 3;     // samples a pixel: the colour first, then alpha and others
  int8_t AlphaIndex = -1;  // the sample that is alpha; -1 for none
  bool Premultiplied = false;
  bool BigEndian = false;    // 16-bit samples stored big-endian, else in the machine's order
  bool MinIsWhite = false;   // grey: 0 is white
  bool InvertedInk = false;  // CMYK: 0 is full ink, as Adobe's JPEGs store it
  TLabEncoding Lab = TLabEncoding::SignedAb;  // Lab: how a* and b* are stored
  std::array<double, 2> LabWhite{0, 0};       // Lab: the white's chromaticity x, y; 0 for D50
};

// Turns decoded lines into the 8-bit lines the job takes: RGB, or RGBA when alpha is kept.
// Grey becomes RGB, 16 bits become 8, colours go through the transform when there is one,
// and alpha that is not kept is laid over the background.
class TPixelConverter {
 public:
  // A CMYK format needs a transform.
  TPixelConverter(const TLineFormat& format, uint32_t width,
                  std::unique_ptr<TColourTransform> transform, bool keepAlpha,
                  const std::array<uint8_t, 3>& background);
  ~TPixelConverter();

  // Bytes a pixel of the output: 4 when alpha is kept, else 3.
  uint32_t OutputBytesPerPixel() const { return keepAlpha_ ? 4 : 3; }
  // Converts one line of `width` pixels.
  void Convert(const uint8_t* in, uint8_t* out);

 private:
  void Normalise(const uint8_t* in, uint8_t* out) const;

  TLineFormat format_;
  uint32_t width_;
  std::unique_ptr<TColourTransform> transform_;
  bool keepAlpha_;
  std::array<uint8_t, 3> background_;
  bool normalise_;
  std::vector<uint8_t> normalised_;
  std::vector<uint8_t> colour_;
};

}  // namespace ardentile
