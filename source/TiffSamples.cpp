/*
 * Brings TIFF samples that the converter does not take directly to unsigned 8 or 16 bits. For
 * checks the sample kind and settles the range once; Apply then reuses that fixed range for every
 * row. Samples under 8 bits take an integer path to bytes, while the others are read as doubles
 * and stretched over 0 to 65535.
 */
#include "source/TiffSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ardentile {

namespace {

// Copies the bytes because a sample pointer into a byte row need not be aligned for T. The value
// is taken in the machine's byte order.
template <typename T>
T Load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

bool TSampleScale::Needed(uint16_t bits, TSampleType type) {
  return type != TSampleType::Unsigned || (bits != 8 && bits != 16);
}

std::optional<TSampleScale> TSampleScale::For(uint16_t bits, TSampleType type,
                                              std::optional<double> low, std::optional<double> high,
                                              std::string& why) {
  const bool integer = type != TSampleType::Float;
  const bool packed = type == TSampleType::Unsigned && (bits == 1 || bits == 2 || bits == 4);
  const bool known =
      integer ? packed || bits == 8 || bits == 16 || bits == 32 : bits == 32 || bits == 64;
  if (!known) {
    why = "its samples are " + std::to_string(bits) + "-bit " +
          (type == TSampleType::Float    ? "floating point"
           : type == TSampleType::Signed ? "signed integers"
                                         : "integers") +
          ", which are not read";
    return std::nullopt;
  }
  // The file's low and high are ignored here: 4 bits always gives 0 to 15, and Apply relies on
  // that whole-number top.
  if (bits < 8) return TSampleScale(bits, type, 0, double((1u << bits) - 1));
  double from = 0, to = 1;
  if (type == TSampleType::Signed) {
    from = -std::ldexp(1.0, bits - 1);
    to = std::ldexp(1.0, bits - 1) - 1;
  } else if (integer) {
    to = std::ldexp(1.0, bits) - 1;
  }
  // A pair that makes no range (equal, reversed or not numbers) is the writer's slip.
  const double wantFrom = low.value_or(from), wantTo = high.value_or(to);
  // Each missing end has already taken its default, so a floating-point low of 0.5 alone gives 0.5
  // to 1, while a low of 2 alone fails against 1 and leaves 0 to 1. The strict comparison also
  // keeps Apply from dividing by a zero span.
  if (std::isfinite(wantFrom) && std::isfinite(wantTo) && wantFrom < wantTo) {
    from = wantFrom;
    to = wantTo;
  }
  return TSampleScale(bits, type, from, to);
}

double TSampleScale::Value(const uint8_t* sample) const {
  switch (type_) {
    case TSampleType::Float:
      return bits_ == 32 ? static_cast<double>(Load<float>(sample)) : Load<double>(sample);
    case TSampleType::Signed:
      return bits_ == 8    ? Load<int8_t>(sample)
             : bits_ == 16 ? Load<int16_t>(sample)
                           : static_cast<double>(Load<int32_t>(sample));
    case TSampleType::Unsigned:
      break;
  }
  return bits_ <= 8    ? sample[0]
         : bits_ == 16 ? Load<uint16_t>(sample)
                       : static_cast<double>(Load<uint32_t>(sample));
}

void TSampleScale::Apply(const uint8_t* in, uint8_t* out, std::size_t count) const {
  if (bits_ < 8) {
    // Exact: 1 bit gives 0 and 255, 2 bits steps of 85, 4 bits steps of 17.
    const auto top = static_cast<uint32_t>(high_);
    // Takes one sample per input byte. Adding top / 2 rounds to nearest: a 2-bit 2 gives (510 + 1)
    // / 3 = 170.
    for (std::size_t i = 0; i < count; ++i)
      out[i] = static_cast<uint8_t>((std::min<uint32_t>(in[i], top) * 255u + top / 2) / top);
    return;
  }
  const std::size_t size = bits_ / 8u;
  const double span = high_ - low_;
  for (std::size_t i = 0; i < count; ++i, in += size) {
    // For 16-bit signed samples over their whole range, 0 gives 32768 / 65535, which is stored as
    // 32768.
    const double fraction = (Value(in) - low_) / span;
    // Not a number is black, as below the range.
    const double clipped = fraction >= 0 ? std::min(fraction, 1.0) : 0.0;
    const auto value = static_cast<uint16_t>(std::lround(clipped * 65535.0));
    std::memcpy(out + 2 * i, &value, 2);
  }
}

}  // namespace ardentile
