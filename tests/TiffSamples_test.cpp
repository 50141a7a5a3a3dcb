// The rule that brings samples of every other depth and type to the converter's 8 or 16 bits.
#include "source/TiffSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace ardentile {
namespace {

// Copies the value's bytes in the machine's own order, so the cases hand the converter samples
// already in host order.
template <typename T>
std::vector<uint8_t> Bytes(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

struct TCase {
  const char* name;
  uint16_t bits;
  TSampleType type;
  // Either bound may be missing. With SMin -1 alone the default upper bound 1 stays, so 0.0 lies
  // halfway and gives 32768.
  std::optional<double> low, high;  // the file's SMin and SMax
  // The bytes of one sample. Samples below 8 bits take a byte each, unpacked: the 4-bit value 9 is
  // the byte 9 and becomes 9 * 17 = 153.
  std::vector<uint8_t> sample;
  uint16_t expected;  // the 16-bit result (8-bit below 8 bits)
};

// The expected values follow (sample - low) / (high - low), clipped to 0..1, scaled to the
// output's highest value and rounded. For int32 500 within -1000..1000 that is 1500 / 2000 = 0.75,
// and 0.75 * 65535 = 49151.25 gives 49151. An int8 zero lies 128 steps above the lowest of 255,
// hence 128 * 257 = 32896.
TEST(TiffSamples, EachKindMapsItsRangeOntoBlackToWhite) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const TCase cases[] = {
      {"1-bit set", 1, TSampleType::Unsigned, {}, {}, {1}, 255},
      {"2-bit steps of 85", 2, TSampleType::Unsigned, {}, {}, {2}, 170},
      {"4-bit steps of 17", 4, TSampleType::Unsigned, {}, {}, {9}, 153},
      // SMin and SMax do not apply to samples that span their few values.
      {"4-bit ignores SMax", 4, TSampleType::Unsigned, 0.0, 7.0, {15}, 255},
      {"int8 lowest is black", 8, TSampleType::Signed, {}, {}, Bytes<int8_t>(-128), 0},
      {"int8 zero is the middle", 8, TSampleType::Signed, {}, {}, Bytes<int8_t>(0), 128 * 257},
      {"int16 highest is white", 16, TSampleType::Signed, {}, {}, Bytes<int16_t>(32767), 65535},
      {"int16 zero", 16, TSampleType::Signed, {}, {}, Bytes<int16_t>(0), 32768},
      {"int32 lowest", 32, TSampleType::Signed, {}, {}, Bytes<int32_t>(INT32_MIN), 0},
      {"int32 within SMin SMax", 32, TSampleType::Signed, -1000.0, 1000.0, Bytes<int32_t>(500),
       49151},
      {"int32 below SMin is clipped", 32, TSampleType::Signed, -1000.0, 1000.0,
       Bytes<int32_t>(-5000), 0},
      {"uint32 full range", 32, TSampleType::Unsigned, {}, {}, Bytes<uint32_t>(UINT32_MAX), 65535},
      {"uint32 SMax", 32, TSampleType::Unsigned, 0.0, 4095.0, Bytes<uint32_t>(4095), 65535},
      {"float half", 32, TSampleType::Float, {}, {}, Bytes(0.5f), 32768},
      {"float above 1 is clipped", 32, TSampleType::Float, {}, {}, Bytes(7.5f), 65535},
      {"float below 0 is clipped", 32, TSampleType::Float, {}, {}, Bytes(-0.25f), 0},
      {"float infinity is white", 32, TSampleType::Float, {}, {}, Bytes(kInf), 65535},
      {"float not a number is black", 32, TSampleType::Float, {}, {}, Bytes(float(kNan)), 0},
      {"float by SMin SMax", 32, TSampleType::Float, 100.0, 300.0, Bytes(250.0f), 49151},
      // A pair that makes no range is the writer's slip: the default range stands.
      {"float reversed pair", 32, TSampleType::Float, 1.0, 0.0, Bytes(0.25f), 16384},
      {"float pair not a number", 32, TSampleType::Float, kNan, 10.0, Bytes(1.0f), 65535},
      {"double SMin only", 64, TSampleType::Float, -1.0, {}, Bytes(0.0), 32768},
  };
  for (const TCase& c : cases) {
    std::string why;
    const auto scale = TSampleScale::For(c.bits, c.type, c.low, c.high, why);
    // Stops the test at a kind that is refused, since the scale is dereferenced below; the reason
    // is printed with the case.
    ASSERT_TRUE(scale) << c.name << ": " << why;
    uint8_t out[2] = {};
    scale->Apply(c.sample.data(), out, 1);
    uint16_t got = out[0];
    // A 16-bit result fills both bytes in host order. It is copied out because a byte array need
    // not be aligned for uint16_t.
    if (scale->OutputBits() == 16) std::memcpy(&got, out, 2);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Plain unsigned 8 and 16 bits need no scale. For a kind it cannot read, For returns nothing and
// puts the reason in its last argument.
TEST(TiffSamples, OnlyUnusualKindsNeedAScaleAndSomeAreNotRead) {
  EXPECT_FALSE(TSampleScale::Needed(8, TSampleType::Unsigned));
  EXPECT_FALSE(TSampleScale::Needed(16, TSampleType::Unsigned));
  EXPECT_TRUE(TSampleScale::Needed(4, TSampleType::Unsigned));
  EXPECT_TRUE(TSampleScale::Needed(8, TSampleType::Signed));
  const struct {
    uint16_t bits;
    TSampleType type;
    const char* why;
  } refused[] = {
      {12, TSampleType::Unsigned, "its samples are 12-bit integers, which are not read"},
      {16, TSampleType::Float, "its samples are 16-bit floating point, which are not read"},
      {4, TSampleType::Signed, "its samples are 4-bit signed integers, which are not read"},
      {64, TSampleType::Signed, "its samples are 64-bit signed integers, which are not read"},
  };
  for (const auto& c : refused) {
    // Fresh for each kind, so the text compared below can come from this call alone.
    std::string why;
    EXPECT_FALSE(TSampleScale::For(c.bits, c.type, {}, {}, why));
    // The wording is compared whole, so rewording a refusal means changing this table too.
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace ardentile
