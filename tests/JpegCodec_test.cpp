#include "raster/JpegCodec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "raster/JpegErrors.h"
#include "tests/FailingAllocator.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

using test::ReadBytes;

// A smooth picture in red, green, blue order, distinct in every channel.
std::vector<uint8_t> GradientRGB(int width, int height) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.push_back(static_cast<uint8_t>(x * 255 / width));
      pixels.push_back(static_cast<uint8_t>(y * 255 / height));
      pixels.push_back(static_cast<uint8_t>((x + y) * 127 / (width + height)));
    }
  }
  return pixels;
}

std::vector<uint8_t> SwapRedAndBlue(std::vector<uint8_t> pixels) {
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

// The bytes of the JPEG file made from the pixels.
std::string Encoded(const std::vector<uint8_t>& pixels, int width, int height,
                    TJpegPixelOrder order, int quality) {
  TTileEncoding encoding;
  encoding.SetJpegQuality(quality);
  const std::vector<uint8_t> jpeg = EncodeJpeg(pixels.data(), width, height, order, encoding);
  return std::string(jpeg.begin(), jpeg.end());
}

TEST(EncodeJpeg, BlueGreenRedInputGivesTheSameFileAsRedGreenBlue) {
  const auto rgb = GradientRGB(40, 24);
  const std::string fromRGB = Encoded(rgb, 40, 24, TJpegPixelOrder::RGB, 90);
  ASSERT_FALSE(fromRGB.empty());
  EXPECT_EQ(Encoded(SwapRedAndBlue(rgb), 40, 24, TJpegPixelOrder::BGR, 90), fromRGB);
}

// The frame header tells what kind of JPEG the defaults made: baseline (SOF0, never the
// progressive SOF2), 8-bit, three components with the chroma halved in both directions.
TEST(EncodeJpeg, WritesBaselineFrameWithHalvedChroma) {
  const std::string bytes = Encoded(GradientRGB(37, 21), 37, 21, TJpegPixelOrder::RGB, 75);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);
  EXPECT_NE(bytes.find("JFIF"), std::string::npos);
  const auto sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  ASSERT_GT(bytes.size(), sof + 19);
  auto byte = [&](std::size_t offset) { return static_cast<uint8_t>(bytes[sof + offset]); };
  EXPECT_EQ(byte(4), 8);                   // precision
  EXPECT_EQ(byte(5) * 256 + byte(6), 21);  // height
  EXPECT_EQ(byte(7) * 256 + byte(8), 37);  // width
  EXPECT_EQ(byte(9), 3);                   // components
  EXPECT_EQ(byte(11), 0x22);               // luma sampling 2 x 2
  EXPECT_EQ(byte(14), 0x11);               // chroma sampling 1 x 1
  EXPECT_EQ(byte(17), 0x11);
}

TEST(EncodeJpeg, OutOfRangeQualityEncodesAsNinety) {
  const auto rgb = GradientRGB(40, 40);
  const std::string atNinety = Encoded(rgb, 40, 40, TJpegPixelOrder::RGB, 90);
  for (const int quality : {0, 101, -5})
    EXPECT_EQ(Encoded(rgb, 40, 40, TJpegPixelOrder::RGB, quality), atNinety) << quality;
  EXPECT_NE(Encoded(rgb, 40, 40, TJpegPixelOrder::RGB, 50), atNinety);
}

TEST(EncodeJpeg, AnEmptyPictureIsRefusedWithTheReason) {
  const auto rgb = GradientRGB(8, 8);
  for (const auto& [width, height] : {std::pair{0, 8}, std::pair{8, 0}}) {
    try {
      EncodeJpeg(rgb.data(), width, height, TJpegPixelOrder::RGB, {});
      ADD_FAILURE() << "no failure for " << width << " x " << height;
    } catch (const TFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), "Cannot encode JPEG. The picture is empty.");
      EXPECT_TRUE(failure.Path().empty());
    }
  }
}

// Noise compresses poorly: its JPEG outgrows the encoder's first buffers several times.
std::vector<uint8_t> NoiseRGB(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  uint32_t state = 12345;
  for (uint8_t& byte : pixels) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return pixels;
}

// Each allocation of the encoder is refused in turn, the first, the second and so on, until
// none is left to refuse: each refusal is a failure in words, never a crash or a stray
// std::bad_alloc, and the encoder is none the worse for it afterwards.
TEST(EncodeJpeg, EveryRefusedAllocationIsAFailureInWords) {
  const auto rgb = NoiseRGB(256, 256);
  TTileEncoding encoding;
  encoding.SetJpegQuality(90);
  const std::vector<uint8_t> whole =
      EncodeJpeg(rgb.data(), 256, 256, TJpegPixelOrder::RGB, encoding);
  ASSERT_GT(whole.size(), 50000u);
  std::size_t refusals = 0;
  for (std::size_t served = 0;; ++served) {
    SCOPED_TRACE(served);
    std::vector<uint8_t> bytes;
    std::string failure;
    {
      test::TFailingAllocations refuse(served, 0, true);
      try {
        bytes = EncodeJpeg(rgb.data(), 256, 256, TJpegPixelOrder::RGB, encoding);
      } catch (const TFailure& error) {
        failure = error.Reason();
      }
      if (refuse.Failed() == 0) break;
    }
    ++refusals;
    EXPECT_EQ(failure, kJpegOutOfMemory);
    EXPECT_TRUE(bytes.empty());
    ASSERT_LT(served, 100u);
  }
  EXPECT_GE(refusals, 3u);
  EXPECT_EQ(EncodeJpeg(rgb.data(), 256, 256, TJpegPixelOrder::RGB, encoding), whole);
}

TEST(DecodeJpeg, GivesBlueGreenRedPixels) {
  const auto rgb = GradientRGB(16, 16);
  const std::string bytes = Encoded(rgb, 16, 16, TJpegPixelOrder::RGB, 100);
  const TJpegPicture picture =
      DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(picture.Width, 16);
  ASSERT_EQ(picture.Height, 16);
  const auto expected = SwapRedAndBlue(rgb);
  ASSERT_EQ(picture.Pixels.size(), expected.size());
  // Halved chroma blurs single pixels, so each channel is compared on average.
  double error[3] = {0, 0, 0};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    error[i % 3] += std::abs(picture.Pixels[i] - expected[i]) / (16.0 * 16.0);
  }
  for (int channel = 0; channel < 3; ++channel) EXPECT_LT(error[channel], 3.0) << channel;
}

// Leaves the process only so much address space beyond what it already has. Not under the
// address sanitizer, whose own bookkeeping needs room: there the test checks the refusal only.
void LimitAddressSpace([[maybe_unused]] rlim_t spare) {
#if !defined(__SANITIZE_ADDRESS__)
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const auto page = static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * page + spare;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
#endif
}

// Decodes with 256 MiB to spare and exits with 0 when the refusal is the size check's own.
[[noreturn]] void DecodeWithLittleSpace(const std::string& bytes) {
  LimitAddressSpace(rlim_t{256} << 20);
  try {
    DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  } catch (const TFailure& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(error.Reason() == "The picture is too large." ? 0 : 1);
  }
  std::exit(2);
}

// Found by fuzzing: 125 bytes of progressive JPEG whose frame claims 64002 x 51480 pixels.
// Starting its decompression would allocate the coefficients of the whole picture (about
// 10 GB) before any size check. Run with little address space to spare, the refusal must
// come from the size check, not from an allocation that failed.
TEST(DecodeJpegDeathTest, ProgressiveHeaderClaimingGigabytesIsRefusedBeforeAllocating) {
  const std::string bytes =
      ReadBytes(std::string(ARDENTILE_SOURCE_DIR) +
                "/tests/fuzz/regressions/raster/progressive-claims-9.9-gb.jpg");
  ASSERT_EQ(bytes.size(), 125u);
  EXPECT_EXIT(DecodeWithLittleSpace(bytes), testing::ExitedWithCode(0),
              "The picture is too large.");
}

}  // namespace
}  // namespace ardentile
