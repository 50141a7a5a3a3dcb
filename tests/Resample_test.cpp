/*
 * Tests image shrinking at two levels: the contributor lists, which say how much each source
 * column adds to a target column, and whole images resampled in place. The lists are compared with
 * weights worked out by hand, and small images with known results. Random and halved images are
 * then compared byte for byte with ReferenceResample. That reference uses the same lists, so the
 * weight tests in the first part are what vouch for them.
 */
#include "raster/Resample.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/ResampleReference.h"

namespace ardentile {
namespace {

const char* NameOf(ScalingFilter filter) {
  static const char* const names[] = {"Nearest", "Bilinear", "Bicubic", "Lanczos"};
  // The enumerator's value is the index, so the order of the names must follow that of
  // ScalingFilter.
  return names[filter];
}

RasterImage Uniform(int32_t width, int32_t height, uint8_t value) {
  RasterImage image;
  EXPECT_TRUE(CreateRaster(width, height, image));
  std::fill(image.Bits.begin(), image.Bits.end(), value);
  return image;
}

void SetPixel(RasterImage& image, int32_t x, int32_t y, uint8_t value) {
  // Writes the same value to all three channels, so the pixel is a grey, black or white one.
  std::fill_n(image.Bits.begin() + (static_cast<std::ptrdiff_t>(y) * image.Width + x) * 3, 3,
              value);
}

std::vector<int32_t> PixelsOf(const TContributorList& list) {
  std::vector<int32_t> pixels;
  // Order and duplicates are kept, since clamped edge columns appear as separate pairs.
  for (const auto& pair : list) pixels.push_back(pair.Pixel);
  return pixels;
}

// ---- Contributor lists ----

struct THalvingCase {
  ScalingFilter Filter;
  int32_t FirstOffset;  // source column of the first pair, relative to 2i
  std::vector<float> Weights;
  // A tolerance of 0 demands exact weights. That works for Bilinear and Bicubic, whose values here
  // are multiples of 1/256; the Lanczos values are rounded decimals.
  float Tolerance;
};

void PrintTo(const THalvingCase& c, std::ostream* out) {
  *out << NameOf(c.Filter);
}

class HalvingWeightsTest : public ::testing::TestWithParam<THalvingCase> {};

// Inside the image the pairs name consecutive columns; at the edges the same weights stay,
// each on its clamped column, as separate pairs.
TEST_P(HalvingWeightsTest, MatchTheWorkedWeightsInsideAndAtTheEdges) {
  const THalvingCase c = GetParam();
  const auto lists = BuildContributorLists(64, 32, c.Filter);
  ASSERT_EQ(lists.size(), 32u);
  // Columns 0 and 1 reach past the left edge for the wider filters, 31 reaches past the right
  // edge, and 10 lies inside.
  for (int32_t i : {0, 1, 10, 31}) {
    const auto& list = lists[i];
    ASSERT_EQ(list.size(), c.Weights.size()) << "column " << i;
    for (std::size_t k = 0; k < list.size(); ++k) {
      // For Bilinear, column 0 asks for -1, 0, 1, 2 and gets 0, 0, 1, 2 with unchanged weights.
      const int32_t unclamped = 2 * i + c.FirstOffset + static_cast<int32_t>(k);
      EXPECT_EQ(list[k].Pixel, std::clamp(unclamped, 0, 63)) << "column " << i << " pair " << k;
      EXPECT_NEAR(list[k].Weight, c.Weights[k], c.Tolerance) << "column " << i << " pair " << k;
    }
  }
}

// For Bilinear the four source centres lie 1.5, 0.5, 0.5 and 1.5 from the target centre. Stretched
// by 2, the tent gives 0.25, 0.75, 0.75, 0.25, and dividing by their sum of 2 gives the weights
// listed. The two middle Lanczos weights differ; with them the list still adds up to 1 within
// rounding.
INSTANTIATE_TEST_SUITE_P(
    Filters, HalvingWeightsTest,
    ::testing::Values(THalvingCase{Bilinear, -1, {0.125f, 0.375f, 0.375f, 0.125f}, 0.0f},
                      THalvingCase{Bicubic,
                                   -3,
                                   {-0.01171875f, -0.03515625f, 0.11328125f, 0.43359375f,
                                    0.43359375f, 0.11328125f, -0.03515625f, -0.01171875f},
                                   0.0f},
                      THalvingCase{
                          Lanczos,
                          -5,
                          {0.00367796f, 0.0150105f, -0.0338957f, -0.0664355f, 0.135095f, 0.448062f,
                           0.445034f, 0.135095f, -0.0664355f, -0.0338957f, 0.0150105f, 0.00367796f},
                          1e-6f}),
    [](const auto& info) { return std::string(NameOf(info.param.Filter)); });

TEST(BuildContributorLists, ThreeColumnsToOneAverageThemWithClampedEdgePairs) {
  const auto lists = BuildContributorLists(3, 1, Bilinear);
  ASSERT_EQ(lists.size(), 1u);
  // The tent is stretched to a radius of 3, so columns -1 and 3 count as well and are clamped to 0
  // and 2. Column 0 gets 1/9 + 2/9, the same third as the middle one.
  EXPECT_EQ(PixelsOf(lists[0]), (std::vector<int32_t>{0, 0, 1, 2, 2}));
  const float expected[] = {1.0f / 9, 2.0f / 9, 1.0f / 3, 2.0f / 9, 1.0f / 9};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(lists[0][k].Weight, expected[k]) << k;
}

TEST(BuildContributorLists, ASingleSourcePixelGivesOneFullPair) {
  for (ScalingFilter filter : {Bilinear, Bicubic, Lanczos}) {
    const auto lists = BuildContributorLists(1, 1, filter);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u) << NameOf(filter);
    EXPECT_EQ(lists[0][0].Pixel, 0);
    EXPECT_EQ(lists[0][0].Weight, 1.0f);
  }
}

TEST(BuildContributorLists, NearestSamplesFromTheTopLeftCorner) {
  auto pixels = [](int32_t from, int32_t to) {
    std::vector<int32_t> result;
    for (const auto& list : BuildContributorLists(from, to, Nearest)) {
      // at(0) throws on an empty list, so a missing pair fails the test instead of reading out of
      // bounds.
      result.push_back(list.at(0).Pixel);
    }
    return result;
  };
  // The step is 2.5, so the second column starts at 2.5 and is rounded down to 2.
  EXPECT_EQ(pixels(5, 2), (std::vector<int32_t>{0, 2}));
  std::vector<int32_t> evens;
  for (int32_t i = 0; i < 128; ++i) evens.push_back(2 * i);
  EXPECT_EQ(pixels(257, 128), evens);  // columns 255 and 256 are never used
}

// ---- Whole images ----

class TwoByTwoTest : public ::testing::TestWithParam<std::pair<ScalingFilter, int>> {};

// Top-left and bottom-right black, the others white: the filters differ in the last bit.
TEST_P(TwoByTwoTest, ShrinksToTheWorkedValue) {
  const auto [filter, expected] = GetParam();
  RasterImage image = Uniform(2, 2, 255);
  SetPixel(image, 0, 0, 0);
  SetPixel(image, 1, 1, 0);
  ASSERT_TRUE(ResampleRaster(image, 1, 1, filter));
  ASSERT_TRUE(IsValidRaster(image));
  EXPECT_EQ(image.Bits, std::vector<uint8_t>(3, static_cast<uint8_t>(expected)));
}

// Nearest takes the black corner. Half white is 127.5, which rounds to 128. With Lanczos the
// unequal middle weights give the two columns about 0.5015 and 0.4985, so the white share is 2 x
// 0.5015 x 0.4985, just under one half, and the result is 127.
INSTANTIATE_TEST_SUITE_P(Filters, TwoByTwoTest,
                         ::testing::Values(std::pair{Nearest, 0}, std::pair{Bilinear, 128},
                                           std::pair{Bicubic, 128}, std::pair{Lanczos, 127}),
                         [](const auto& info) { return std::string(NameOf(info.param.first)); });

TEST(ResampleRaster, OnePixelWideImageFiltersOnlyVertically) {
  RasterImage image = Uniform(1, 2, 255);
  SetPixel(image, 0, 0, 0);
  ASSERT_TRUE(ResampleRaster(image, 1, 1, Bilinear));
  EXPECT_EQ(image.Bits, std::vector<uint8_t>(3, 128));  // 127.5, tie to even
}

TEST(ResampleRaster, NearestHalvingTakesTheTopLeftPixelOfEachBlock) {
  RasterImage image;
  ASSERT_TRUE(CreateRaster(6, 4, image));
  // Each byte holds its own index, 0 to 71. A row takes 18 bytes, so source row 2 starts at 36,
  // the first value expected in the second target row.
  for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(ResampleRaster(image, 3, 2, Nearest));
  const std::vector<uint8_t> expected = {0,  1,  2,  6,  7,  8,  12, 13, 14,  // row 0
                                         36, 37, 38, 42, 43, 44, 48, 49, 50};
  EXPECT_EQ(image.Bits, expected);
}

TEST(ResampleRaster, ChangesNothingWhenThereIsNothingToDo) {
  RasterImage pixel = Uniform(1, 1, 77);
  // The size is already right, so the call reports false and keeps the pixel.
  EXPECT_FALSE(ResampleRaster(pixel, 1, 1, Lanczos));
  EXPECT_EQ(pixel.Bits, std::vector<uint8_t>(3, 77));
  RasterImage image = Uniform(4, 4, 5);
  EXPECT_FALSE(ResampleRaster(image, 0, 2, Bilinear));
  // A value outside the four filters is refused like the zero width above, and the image keeps its
  // size.
  EXPECT_FALSE(ResampleRaster(image, 2, 2, static_cast<ScalingFilter>(7)));
  EXPECT_EQ(image.Width, 4);
  RasterImage empty;
  EXPECT_FALSE(ResampleRaster(empty, 2, 2, Bilinear));
  EXPECT_FALSE(IsValidRaster(empty));
}

// ---- Agreement with the plain reference ----

// Noise, smooth ramps and hard black-and-white edges, whose overshoot exercises the clamping.
RasterImage RandomContent(int32_t width, int32_t height, std::mt19937& random) {
  RasterImage image;
  EXPECT_TRUE(CreateRaster(width, height, image));
  const int kind = static_cast<int>(random() % 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Drawn even when the value is then replaced, so the number of draws depends on the image
        // size and not on the kind.
        uint32_t value = random() % 256;
        // A ramp with noise of 0 to 7 on top; it wraps at 256, which adds a sharp edge here and
        // there.
        if (kind == 1) value = (x * 7 + y * 3 + c * 50 + value % 8) % 256;
        // A checkerboard of blocks 3 wide and 2 high, with the middle channel inverted against the
        // other two.
        if (kind == 2) value = ((x / 3 + y / 2 + c) % 2) * 255;
        image.Bits[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>(value);
      }
    }
  }
  return image;
}

void ExpectSameAsReference(const RasterImage& source, int32_t width, int32_t height,
                           ScalingFilter filter) {
  const RasterImage expected = test::ReferenceResample(source, width, height, filter);
  // Resampling replaces the image it is given, so it works on a copy and the source stays usable
  // for the next filter.
  RasterImage actual = source;
  ASSERT_TRUE(ResampleRaster(actual, width, height, filter));
  ASSERT_EQ(actual.Width, width);
  ASSERT_EQ(actual.Height, height);
  ASSERT_TRUE(IsValidRaster(actual));
  ASSERT_TRUE(actual.Bits == expected.Bits) << NameOf(filter) << " " << source.Width << " x "
                                            << source.Height << " to " << width << " x " << height;
}

TEST(ResampleRaster, AgreesWithTheReferenceOnRandomShrinks) {
  // The standard fixes the output of mt19937 for a given seed, so a failing round comes back on
  // the next run.
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    const int32_t width = 1 + static_cast<int32_t>(random() % 40);
    const int32_t height = 1 + static_cast<int32_t>(random() % 40);
    // Lies between 1 and width, so a side shrinks or stays but never grows.
    const int32_t newWidth = 1 + static_cast<int32_t>(random() % width);
    const int32_t newHeight = 1 + static_cast<int32_t>(random() % height);
    // With both sides unchanged there is nothing to resample, while the helper requires the call
    // to return true.
    if (newWidth == width && newHeight == height) continue;
    const auto filter = static_cast<ScalingFilter>(random() % 4);
    ExpectSameAsReference(RandomContent(width, height, random), newWidth, newHeight, filter);
  }
}

// The level builders halve mosaics of up to four tiles, cropped ones included.
TEST(ResampleRaster, AgreesWithTheReferenceOnHalvings) {
  std::mt19937 random(7);
  // Odd sides round down: 257 x 255 becomes 128 x 127, and 300 x 3 becomes 150 x 1.
  const std::pair<int32_t, int32_t> sizes[] = {
      {256, 256}, {257, 255}, {300, 3}, {2, 515}, {33, 17}};
  for (auto [width, height] : sizes) {
    const RasterImage source = RandomContent(width, height, random);
    for (ScalingFilter filter : {Nearest, Bilinear, Bicubic, Lanczos}) {
      ExpectSameAsReference(source, std::max(width / 2, 1), std::max(height / 2, 1), filter);
    }
  }
}

}  // namespace
}  // namespace ardentile
