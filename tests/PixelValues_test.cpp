/*
 * Checks the conversion between 8-bit pixels and float values in both directions. Whole lines
 * turned into bytes must give what converting each value alone gives, over inputs chosen around
 * the rounding edges. Four-channel pixels must come back unchanged after their colour was
 * multiplied by alpha and divided out again, except where alpha is 0.
 */
#include "engine/PixelValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace ardentile {
namespace {

// Values around every rounding edge and past both ends, zeros of both signs, and noise.
std::vector<float> EdgeValues() {
  std::vector<float> values{-0.0f, 0.0f, -1e6f, 1e6f};
  for (int n = -2; n <= 257; ++n)
    for (const float offset : {0.0f, 0.5f, -0.5f}) {
      const float x = static_cast<float>(n) + offset;
      values.insert(values.end(), {x, std::nextafter(x, -1e9f), std::nextafter(x, 1e9f)});
    }
  // A fixed seed repeats the same noise in each run; the values go from -20 to just under 280.
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i)
    values.push_back(static_cast<float>(random() % 300000) / 1000.0f - 20.0f);
  return values;
}

TEST(PixelValues, ThreeChannelLinesRoundAsEachValueAlone) {
  const std::vector<float> all = EdgeValues();
  // Lengths that leave every remainder of the eight-value steps.
  for (std::size_t pixels : {std::size_t{1}, std::size_t{3}, std::size_t{5}, all.size() / 3}) {
    std::vector<uint8_t> bytes(pixels * 3);
    ToBytes(all.data(), pixels, 3, bytes.data());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      ASSERT_EQ(bytes[i], ToByte(all[i])) << "value " << all[i];
  }
  EXPECT_EQ(ToByte(-0.3f), 0);
  // A tie goes up: rounding half to even would give 254 here.
  EXPECT_EQ(ToByte(254.5f), 255);
  EXPECT_EQ(ToByte(300.0f), 255);
}

TEST(PixelValues, AlphaIsPremultipliedAndTakenBackOut) {
  const std::vector<uint8_t> pixels{200, 100, 50, 255, 200, 100, 50, 0, 90, 60, 30, 128};
  std::vector<float> values(pixels.size());
  ToValues(pixels.data(), 3, 4, values.data());
  // Red of the third pixel: 90 × 128 / 255 is about 45.18, held unrounded so that it can return as
  // 90.
  EXPECT_FLOAT_EQ(values[8], 90.0f * 128 / 255);
  std::vector<uint8_t> back(pixels.size());
  ToBytes(values.data(), 3, 4, back.data());
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 4),
            std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4));
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 4, back.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0, 0}));  // the colour of nothing
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 8, back.end()),
            std::vector<uint8_t>(pixels.begin() + 8, pixels.end()));
}

}  // namespace
}  // namespace ardentile
