#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ardentile {

// How a TIFF's samples are numbers: its SampleFormat tag.
enum class TSampleType { Unsigned, Signed, Float };

// The rule that brings samples the converter does not take as they are (1, 2 or 4 bits;
// signed; 32-bit integers; floating point) to the 8 or 16 bits it takes. Unsigned samples of
// 1, 2 or 4 bits span their whole range, 0 black and the largest value white. Every other
// kind maps a range linearly onto black to white, values outside it clipped: the file's
// SMinSampleValue and SMaxSampleValue when it gives them, else 0 to 1 for floating point
// and the type's whole range for integers (-32768 to 32767 for 16-bit signed samples).
class TSampleScale {
 public:
  // Whether samples of `bits` bits of `type` need a scale: all but unsigned 8 and 16 bits.
  static bool Needed(uint16_t bits, TSampleType type);
  // The scale for samples of `bits` bits of `type`, as the TIFF line readers deliver them;
  // low and high are the file's SMin and SMax, when it has them (a pair that makes no range
  // is not used). Empty with the reason when such samples are not read.
  static std::optional<TSampleScale> For(uint16_t bits, TSampleType type, std::optional<double> low,
                                         std::optional<double> high, std::string& why);

  // The bits of a sample once scaled: 8 or 16, in the machine's byte order.
  uint8_t OutputBits() const { return bits_ < 8 ? 8 : 16; }
  // Scales `count` samples.
  void Apply(const uint8_t* in, uint8_t* out, std::size_t count) const;

 private:
  TSampleScale(uint16_t bits, TSampleType type, double low, double high)
      : bits_(bits), type_(type), low_(low), high_(high) {}
  double Value(const uint8_t* sample) const;

  uint16_t bits_;
  TSampleType type_;
  double low_;
  double high_;
};

}  // namespace ardentile
