/*
 * Checks that 16-bit samples narrow correctly to 8 bits and that a line of pixels becomes 8-bit
 * RGB, with or without its alpha. Bytes16 lays out 16-bit samples as an input line, and a
 * TPixelConverter built for that line format turns it into output bytes. The expected bytes are
 * literals, so they do not depend on the converter's own arithmetic.
 */
#include "source/PixelConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ardentile {
namespace {

// As 65535 is 255 * 257, the exact value is v / 257. No sample falls halfway between two results
// because 257 is odd: 128 gives 0 (0.498) and 129 gives 1 (0.502).
TEST(To8Bits, RoundsEverySixteenBitValueToTheNearestEightBitOne) {
  // The counter is wider than the sample: a uint16_t would wrap from 65535 to 0 and the loop would
  // not end.
  for (uint32_t v = 0; v <= 65535; ++v)
    ASSERT_EQ(To8Bits(static_cast<uint16_t>(v)), std::lround(v * 255.0 / 65535.0)) << v;
}

std::vector<uint8_t> Bytes16(std::initializer_list<uint16_t> samples, bool bigEndian) {
  std::vector<uint8_t> bytes;
  for (const uint16_t v : samples) {
    const uint8_t high = static_cast<uint8_t>(v >> 8), low = static_cast<uint8_t>(v & 0xFF);
    if (bigEndian) {
      bytes.push_back(high);
      bytes.push_back(low);
    } else {
      // Copying the sample's own bytes gives the machine's order, whichever that is.
      uint8_t pair[2];
      std::memcpy(pair, &v, 2);
      bytes.insert(bytes.end(), pair, pair + 2);
    }
  }
  return bytes;
}

TEST(PixelConverter, TurnsEachLayoutIntoEightBitRgb) {
  const std::array<uint8_t, 3> black{0, 0, 0};
  const std::array<uint8_t, 3> sky{100, 150, 200};
  TLineFormat grey{TColourModel::Grey, 8, 1};
  TLineFormat whiteIsZero = grey;
  whiteIsZero.MinIsWhite = true;
  TLineFormat bigEndian{TColourModel::Rgb, 16, 3};
  bigEndian.BigEndian = true;
  TLineFormat machine16{TColourModel::Rgb, 16, 3};
  TLineFormat rgba{TColourModel::Rgb, 8, 4, 3};
  TLineFormat premultiplied = rgba;
  premultiplied.Premultiplied = true;
  TLineFormat ignoredFourth{TColourModel::Rgb, 8, 4};
  TLineFormat greyAlpha16{TColourModel::Grey, 16, 2, 1};
  // In the premultiplied case alpha 128 leaves the background 127/255: 100, 150 and 200 add 50, 75
  // and 100 to the stored 64, 32 and 0.
  const struct {
    const char* name;
    TLineFormat format;
    std::vector<uint8_t> in;  // two pixels
    std::array<uint8_t, 3> background;
    std::vector<uint8_t> out;
  } cases[] = {
      {"grey is repeated", grey, {0, 200}, black, {0, 0, 0, 200, 200, 200}},
      {"min-is-white grey is inverted", whiteIsZero, {0, 200}, black, {255, 255, 255, 55, 55, 55}},
      {"16-bit big-endian is narrowed",
       bigEndian,
       Bytes16({0, 128, 65535, 257, 32896, 65278}, true),
       black,
       {0, 0, 255, 1, 128, 254}},
      {"16-bit in the machine's order",
       machine16,
       Bytes16({0, 128, 65535, 257, 32896, 65278}, false),
       black,
       {0, 0, 255, 1, 128, 254}},
      {"alpha 0 shows the background, 255 the colour",
       rgba,
       {9, 9, 9, 0, 10, 20, 30, 255},
       sky,
       {100, 150, 200, 10, 20, 30}},
      {"half alpha mixes", rgba, {255, 0, 0, 128, 0, 0, 0, 51}, black, {128, 0, 0, 0, 0, 0}},
      {"premultiplied colour is divided first",
       premultiplied,
       {64, 32, 0, 128, 0, 0, 0, 0},
       sky,
       {64 + 50, 32 + 75, 100}},
      {"a fourth sample that is not alpha is ignored",
       ignoredFourth,
       {1, 2, 3, 0, 4, 5, 6, 0},
       black,
       {1, 2, 3, 4, 5, 6}},
      {"grey with 16-bit alpha",
       greyAlpha16,
       Bytes16({65535, 0, 0, 65535}, false),
       sky,
       {100, 150, 200, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    TPixelConverter converter(c.format, 2, nullptr, false, c.background);
    std::vector<uint8_t> out(6);
    converter.Convert(c.in.data(), out.data());
    if (c.out.size() == 3) {  // only the first pixel is checked
      out.resize(3);
    }
    EXPECT_EQ(out, c.out) << c.name;
  }
}

// The white background must have no effect: blended at the narrowed alpha of 1, all three colours
// would come out close to 255.
TEST(PixelConverter, KeptAlphaComesOutUntouchedAfterTheColour) {
  TLineFormat format{TColourModel::Rgb, 16, 4, 3};
  TPixelConverter converter(format, 1, nullptr, true, {255, 255, 255});
  EXPECT_EQ(converter.OutputBytesPerPixel(), 4u);
  const std::vector<uint8_t> in = Bytes16({65535, 32896, 0, 257}, false);
  std::vector<uint8_t> out(4);
  converter.Convert(in.data(), out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 128, 0, 1}));
}

}  // namespace
}  // namespace ardentile
