/*
 * Tests the filters that halve lines of interleaved float or byte pixels, across a line and down a
 * set of lines. The first tests pin kernels, ramps and edges to values worked out by hand. The
 * others demand identical bits from two routes to one result: bytes against converted floats, part
 * of a line against the whole, and the engine's loops against plain reference loops kept here. The
 * random inputs come from fixed seeds, so a failing case repeats.
 */
#include "engine/HalvingFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/PixelValues.h"

namespace ardentile {
namespace {

std::vector<float> Across(int filter, const std::vector<float>& line) {
  const auto width = static_cast<uint32_t>(line.size() / 3);
  // An odd last pixel still gets a target of its own: 5 pixels give 3, which is 9 floats.
  std::vector<float> out((width + 1) / 2 * 3);
  HalveAcross(HalvingKernel(filter), line.data(), width, 3, out.data());
  return out;
}

TEST(HalvingFilter, KernelsSumToOneAndSitOnTheCentreOfEachPair) {
  EXPECT_EQ(HalvingKernel(1).Weights, (std::vector<float>{0.125f, 0.375f, 0.375f, 0.125f}));
  for (int filter = 0; filter <= 3; ++filter) {
    const THalvingKernel kernel = HalvingKernel(filter);
    EXPECT_NEAR(std::accumulate(kernel.Weights.begin(), kernel.Weights.end(), 0.0), 1.0, 1e-6);
    // Symmetric about 0.5 between sources 2i and 2i + 1, except the one-tap nearest.
    if (filter == 0) continue;
    for (std::size_t t = 0; t < kernel.Weights.size(); ++t)
      EXPECT_FLOAT_EQ(kernel.Weights[t], kernel.Weights[kernel.Weights.size() - 1 - t]);
    // The taps run from First to 1 - First around source 2i. Four taps therefore start at -1 and
    // end at 2, as -1 + 4 - 1 = 2.
    EXPECT_EQ(kernel.First + static_cast<int>(kernel.Weights.size()) - 1, 1 - kernel.First);
  }
}

TEST(HalvingFilter, ARampHalvesToItsValuesAtThePairCentres) {
  // Three channels, each the ramp 10 x (plus an offset), 40 pixels.
  std::vector<float> ramp;
  for (int x = 0; x < 40; ++x)
    for (int c = 0; c < 3; ++c) ramp.push_back(10.0f * x + 100.0f * c);
  // Nearest is left out because it does not sample the pair's centre; it has its own check below.
  for (int filter = 1; filter <= 3; ++filter) {
    const auto out = Across(filter, ramp);
    ASSERT_EQ(out.size(), 60u);
    // A symmetric kernel whose weights sum to one returns a straight ramp's value at its centre.
    // Near the ends the repeated edge pixels bend the ramp, so only targets 3 to 16 of the 20 are
    // compared.
    for (int i = 3; i < 17; ++i)  // away from the edges
      EXPECT_NEAR(out[i * 3 + 1], 10.0 * (2 * i + 0.5) + 100.0, 1e-3) << filter << " " << i;
  }
  // Target 5 covers pixels 10 and 11, whose first channel holds 100 and 110; an average would give
  // 105.
  EXPECT_EQ(Across(0, ramp)[3 * 5], 100.0f);  // nearest takes the left pixel of the pair
}

TEST(HalvingFilter, EdgesRepeatTheirPixelAndOddSizesRoundUp) {
  // 5 pixels of a constant: every filter keeps it, the last target reads past the edge.
  const std::vector<float> flat(15, 77.0f);
  for (int filter = 0; filter <= 3; ++filter) {
    const auto out = Across(filter, flat);
    ASSERT_EQ(out.size(), 9u);
    for (const float v : out) EXPECT_NEAR(v, 77.0f, 1e-4);
  }
  // One pixel halves to itself.
  EXPECT_NEAR(Across(3, {1, 2, 3})[1], 2.0f, 1e-5);
  // Bilinear of 3 pixels a, b, c: the last target is (a..c clamped) 0.125b + 0.875c.
  const auto three = Across(1, {0, 0, 0, 80, 80, 80, 160, 160, 160});
  // Target 1 reads sources 1 to 4, and 3 and 4 are clamped to pixel 2: 10 + 60 + 60 + 20 = 150.
  // Index 3 is that target's first channel.
  EXPECT_NEAR(three[3], 0.125f * 80 + 0.375f * 160 + 0.375f * 160 + 0.125f * 160, 1e-4);
}

TEST(HalvingFilter, ALineOfBytesHalvesAsItsValuesDo) {
  // Widths around the kernels' reach and odd ones; alpha 0, 255 and between.
  std::mt19937 random(7);
  for (const int channels : {3, 4})
    for (const uint32_t width : {1u, 2u, 3u, 6u, 7u, 64u, 1001u})
      for (int filter = 0; filter <= 3; ++filter) {
        std::vector<uint8_t> bytes(std::size_t{width} * channels);
        // About a quarter of the bytes are forced to 0 or 255, so that the extremes turn up often,
        // in alpha too.
        for (auto& b : bytes)
          b = static_cast<uint8_t>(random() % 4 == 0 ? 255 * (random() % 2) : random());
        std::vector<float> values(bytes.size());
        ToValues(bytes.data(), width, channels, values.data());
        const std::size_t half = (std::size_t{width} + 1) / 2 * channels;
        std::vector<float> fromValues(half), fromBytes(half);
        const THalvingKernel kernel = HalvingKernel(filter);
        HalveAcross(kernel, values.data(), width, channels, fromValues.data());
        HalveAcross(kernel, bytes.data(), width, channels, fromBytes.data());
        // The byte form must match ToValues followed by the float form bit for bit; a tolerance
        // would hide a different order of additions.
        ASSERT_EQ(std::memcmp(fromValues.data(), fromBytes.data(), half * sizeof(float)), 0)
            << channels << " channels, width " << width << ", filter " << filter;
      }
}

// A slab of a line's targets, made from the source pixels AcrossSources names alone (the
// others not a number), holds the floats the whole line gives there, with every filter.
TEST(HalvingFilter, ASlabOfTargetsReadsOnlyItsSourcesAndGivesTheWholeLinesValues) {
  std::mt19937 random(11);
  for (const uint32_t width : {1u, 7u, 64u, 1001u})
    for (int filter = 0; filter <= 5; ++filter) {
      const THalvingKernel kernel = HalvingKernel(filter);
      std::vector<float> source(std::size_t{width} * 3);
      for (float& v : source) v = static_cast<float>(random() % 256);
      const uint32_t targets = (width + 1) / 2;
      std::vector<float> whole(std::size_t{targets} * 3);
      HalveAcross(kernel, source.data(), width, 3, whole.data());
      // The ranges are half-open and the three thirds-and-halves slabs join up to the whole line.
      // Width 7 has 4 targets, cut as 0 to 1, 1 to 2 and 2 to 4; width 1 has a single target, so
      // two of its slabs are empty.
      for (const auto& [first, end] :
           std::vector<std::pair<uint32_t, uint32_t>>{{0, targets},
                                                      {0, targets / 3},
                                                      {targets / 3, targets / 2},
                                                      {targets / 2, targets}}) {
        SCOPED_TRACE("width " + std::to_string(width) + ", filter " + std::to_string(filter) +
                     ", targets " + std::to_string(first) + " to " + std::to_string(end));
        const auto [lo, hi] = AcrossSources(kernel, width, first, end);
        // NaN times any weight, even zero, is NaN, so a read outside lo to hi spoils the sum and
        // shows up in the comparison.
        std::vector<float> poisoned(source.size(), std::numeric_limits<float>::quiet_NaN());
        std::copy(source.begin() + lo * 3, source.begin() + hi * 3, poisoned.begin() + lo * 3);
        std::vector<float> slab(whole.size(), -1.0f);
        // The output pointer is that of the whole line: targets land at their own index, not at
        // the start of the buffer, and the -1 marks around them must survive.
        HalveAcross(kernel, poisoned.data(), width, 3, slab.data(), first, end);
        for (uint32_t i = 0; i < targets * 3; ++i)
          if (i >= first * 3 && i < end * 3)
            ASSERT_EQ(std::memcmp(&slab[i], &whole[i], sizeof(float)), 0) << i;
          else
            ASSERT_EQ(slab[i], -1.0f) << i;
      }
    }
}

TEST(HalvingFilter, DownMixesTheNamedLines) {
  const THalvingKernel kernel = HalvingKernel(1);
  const std::vector<float> a{8, 8}, b{16, 0};
  // One pointer per tap, and a line may be named twice. With weights 0.125, 0.375, 0.375, 0.125, a
  // counts 0.25 and b 0.75, giving 2 + 12 = 14 and 2 + 0 = 2.
  const float* rows[] = {a.data(), b.data(), b.data(), a.data()};
  std::vector<float> out(2);
  HalveDown(kernel, rows, 2, out.data());
  EXPECT_FLOAT_EQ(out[0], 0.25f * 8 + 0.75f * 16);
  EXPECT_FLOAT_EQ(out[1], 0.25f * 8);
}

// ---- The vector forms against the plain loops ----

// The filters as first written, one value at a time: each sum adds the taps in order.
std::vector<float> PlainAcross(const THalvingKernel& kernel, const std::vector<float>& line,
                               uint32_t width, int channels) {
  const int64_t last = static_cast<int64_t>(width) - 1;
  std::vector<float> out((width + 1) / 2 * std::size_t(channels));
  for (std::size_t i = 0; i < (width + 1) / 2; ++i)
    for (int c = 0; c < channels; ++c) {
      float sum = 0;
      for (std::size_t t = 0; t < kernel.Weights.size(); ++t) {
        // Signed arithmetic matters here: target 0 with First at -1 asks for source -1, which
        // clamps to 0, where an unsigned index would wrap round to a huge one.
        const int64_t x = std::clamp<int64_t>(
            2 * static_cast<int64_t>(i) + kernel.First + static_cast<int64_t>(t), 0, last);
        // Float addition is not associative, so the order of the taps is part of the expected
        // result.
        sum += kernel.Weights[t] * line[x * channels + c];
      }
      out[i * channels + c] = sum;
    }
  return out;
}

std::vector<float> PlainDown(const THalvingKernel& kernel, const float* const* rows,
                             std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t x = 0; x < count; ++x) {
    // Starts from the first product, not from 0 as PlainAcross does. A single tap on -0.0 keeps
    // its sign here, while 0 + -0.0 gives +0.0 there, and SameBits tells the two apart.
    out[x] = kernel.Weights[0] * rows[0][x];
    for (std::size_t t = 1; t < kernel.Weights.size(); ++t)
      out[x] += kernel.Weights[t] * rows[t][x];
  }
  return out;
}

// Filtered values as the levels hold them: bytes, negative overshoot, zeros of both signs
// and fractions.
std::vector<float> RandomValues(std::size_t count, std::mt19937& random) {
  std::vector<float> values(count);
  for (float& v : values) {
    // One value in eight is +0.0, one is -0.0 and one lies between about -10.3 and zero; the rest
    // run from 0 to just under 256.
    const uint32_t kind = random() % 8;
    v = kind == 0   ? 0.0f
        : kind == 1 ? -0.0f
        : kind == 2 ? -static_cast<float>(random() % 1000) / 97.0f
                    : static_cast<float>(random() % 256000) / 1000.0f;
  }
  return values;
}

// Stricter than == on floats, which takes 0.0 and -0.0 as equal. The sizes are compared first so
// that memcmp stays within both buffers.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(HalvingFilter, VectorFormsGiveTheSameFloatsAsThePlainLoops) {
  std::mt19937 random(2026);
  std::vector<uint32_t> widths;
  // Every width up to 80 leaves many different remainders after whole vectors, and the larger ones
  // sit on and beside powers of two or run long.
  for (uint32_t w = 1; w <= 80; ++w) widths.push_back(w);
  for (const uint32_t w : {127u, 128u, 129u, 255u, 1000u, 4097u}) widths.push_back(w);
  for (int filter = 0; filter <= 3; ++filter) {
    const THalvingKernel kernel = HalvingKernel(filter);
    for (const int channels : {1, 3, 4})
      for (const uint32_t width : widths) {
        SCOPED_TRACE("filter " + std::to_string(filter) + ", " + std::to_string(channels) +
                     " channels, width " + std::to_string(width));
        const std::vector<float> line = RandomValues(std::size_t{width} * channels, random);
        std::vector<float> across((width + 1) / 2 * std::size_t(channels));
        HalveAcross(kernel, line.data(), width, channels, across.data());
        ASSERT_TRUE(SameBits(across, PlainAcross(kernel, line, width, channels)));

        std::vector<std::vector<float>> lines;
        std::vector<const float*> rows;
        for (std::size_t t = 0; t < kernel.Weights.size(); ++t)
          lines.push_back(RandomValues(std::size_t{width} * channels, random));
        for (const auto& l : lines) rows.push_back(l.data());
        std::vector<float> down(std::size_t{width} * channels);
        // The count is in floats, not pixels: going down, each channel value mixes only with those
        // at the same index in the other lines.
        HalveDown(kernel, rows.data(), down.size(), down.data());
        ASSERT_TRUE(SameBits(down, PlainDown(kernel, rows.data(), down.size())));
      }
  }
}

}  // namespace
}  // namespace ardentile
