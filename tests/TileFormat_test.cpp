/*
 * Encodes small generated pictures with the tile formats, decodes the files again and compares the
 * pixels. Most tests go through RoundTrip, which finds a format by name, packs the rows without
 * gaps and returns RGBA whatever the input's channel count. Lossy results are measured by Psnr,
 * lossless ones can be compared exactly. Other tests search the encoded file for an embedded
 * profile, or pin its size and checksum.
 */
#include "raster/TileFormat.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace ardentile {
namespace {

// A picture with fine red/blue stripes (chroma detail) and a transparent left half.
std::vector<uint8_t> Stripes(uint32_t width, uint32_t height, int channels) {
  std::vector<uint8_t> pixels(std::size_t{width} * height * channels);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(std::size_t{y} * width + x) * channels];
      // Stripes are two pixels wide: columns 0 and 1 are red, 2 and 3 blue, and so on.
      const bool red = (x / 2) % 2 == 0;
      p[0] = red ? 220 : 30;
      p[1] = 60;
      p[2] = red ? 30 : 220;
      // Transparent pixels keep their stripe colours, so an exact comparison also shows whether
      // colour under zero alpha survives.
      if (channels == 4) p[3] = x < width / 2 ? 0 : 255;
    }
  return pixels;
}

// Smooth colour ramps, which every lossy format keeps well.
std::vector<uint8_t> Ramps(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(std::size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(std::size_t{y} * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      // Runs from 128 to 191 and then drops back. At 37 x 21 the largest x + y is 56, so that
      // picture has no such jump; at 96 x 80 it does.
      p[2] = static_cast<uint8_t>(128 + (x + y) % 64);
    }
  return pixels;
}

// The smallest profile a PNG writer accepts: an RGB display profile header with no tags.
std::vector<uint8_t> MinimalIccProfile() {
  // A 128-byte header and a 4-byte tag count, which stays zero.
  std::vector<uint8_t> icc(132, 0);
  const auto put = [&](std::size_t at, uint32_t value) {
    // ICC numbers are big-endian: 132 is stored as 00 00 00 84.
    for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  const auto tag = [&](std::size_t at, const char* text) {
    for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<uint8_t>(text[i]);
  };
  put(0, 132);
  put(8, 0x02100000);
  tag(12, "mntr");
  tag(16, "RGB ");
  tag(20, "XYZ ");
  tag(36, "acsp");
  // The three words are fixed point with 16 fraction bits: 0x0000F6D6 is about 0.9642 and
  // 0x00010000 is 1.
  put(68, 0x0000F6D6);  // D50
  put(72, 0x00010000);
  put(76, 0x0000D32D);
  return icc;
}

// Peak signal-to-noise ratio in decibels over red, green and blue; alpha is left out. The source
// steps by its own channel count, the decoded tile by four. A mean squared error of 65 gives 10 *
// log10(65025 / 65), about 30.
double Psnr(const std::vector<uint8_t>& source, int channels, const TDecodedTile& tile) {
  double error = 0;
  const std::size_t count = std::size_t{tile.Width} * tile.Height;
  for (std::size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(source[i * channels + c]) - tile.Rgba[i * 4 + c];
      error += d * d;
    }
  error /= count * 3.0;
  // Equal pictures would divide by zero, so 99 stands for an exact match.
  return error == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / error);
}

TTileEncoding Encoding(int quality, bool fullChroma = false, std::span<const uint8_t> icc = {}) {
  TTileEncoding encoding;
  encoding.Quality = quality;
  encoding.FullChroma = fullChroma;
  // A view, not a copy: the caller's profile bytes must outlive the encoding.
  encoding.Icc = icc;
  return encoding;
}

TDecodedTile RoundTrip(const char* name, const std::vector<uint8_t>& pixels, uint32_t width,
                       uint32_t height, int channels, const TTileEncoding& encoding) {
  // The name must be a known one, as a null result would be dereferenced here.
  const TTileFormat& format = *FindTileFormat(name);
  const TTilePixels in{pixels.data(), width, height, std::size_t{width} * channels, channels};
  const std::vector<uint8_t> file = format.Encode(in, encoding);
  return format.Decode(file);
}

TEST(TileFormat, EveryFormatRoundTripsItsPixels) {
  const auto pixels = Ramps(37, 21);
  for (const char* name : {"jpeg", "webp", "png", "avif"}) {
    SCOPED_TRACE(name);
    const TDecodedTile tile = RoundTrip(name, pixels, 37, 21, 3, Encoding(95));
    ASSERT_EQ(tile.Width, 37u);
    ASSERT_EQ(tile.Height, 21u);
    // For PNG this asks for equality: one sample off by one among the 37 * 21 * 3 already lowers
    // the figure to about 82, below 98.
    EXPECT_GT(Psnr(pixels, 3, tile), std::string(name) == "png" ? 98.0 : 30.0);
  }
}

TEST(TileFormat, EveryPngSettingKeepsThePixels) {
  const auto pixels = Stripes(33, 9, 4);
  // The loops count from 0 to Adaptive and Rle, so a setting added after those is not covered
  // until the bounds move.
  for (int filter = 0; filter <= int(TPngFilter::Adaptive); ++filter)
    for (int strategy = 0; strategy <= int(TPngStrategy::Rle); ++strategy)
      for (int level : {0, 1, 9}) {
        SCOPED_TRACE(testing::Message() << filter << " " << strategy << " " << level);
        TTileEncoding encoding;
        encoding.Png = {level, TPngFilter(filter), TPngStrategy(strategy)};
        // The source has four channels, so its bytes can be compared with the decoded RGBA
        // directly, alpha included.
        EXPECT_EQ(RoundTrip("png", pixels, 33, 9, 4, encoding).Rgba, pixels);
      }
}

TEST(TileFormat, AlphaIsKeptWhereTheFormatCarriesIt) {
  const auto pixels = Stripes(40, 16, 4);
  for (const char* name : {"webp", "png", "avif"}) {
    SCOPED_TRACE(name);
    const TDecodedTile tile = RoundTrip(name, pixels, 40, 16, 4, Encoding(90));
    // Row 5, column 3 lies in the transparent half, which ends before column 20; column 33 below
    // lies in the opaque one.
    EXPECT_EQ(tile.Rgba[(5 * 40 + 3) * 4 + 3], 0);
    EXPECT_EQ(tile.Rgba[(5 * 40 + 33) * 4 + 3], 255);
  }
  const TDecodedTile jpeg = RoundTrip("jpeg", pixels, 40, 16, 4, Encoding(90));
  // JPEG has no alpha, so the same transparent pixel comes back opaque.
  EXPECT_EQ(jpeg.Rgba[(5 * 40 + 3) * 4 + 3], 255);
  EXPECT_FALSE(FindTileFormat("jpeg")->KeepsAlpha());
}

TEST(TileFormat, FullChromaKeepsFineColourEdges) {
  const auto pixels = Stripes(64, 64, 3);
  for (const char* name : {"jpeg", "avif"}) {
    SCOPED_TRACE(name);
    const double sub = Psnr(pixels, 3, RoundTrip(name, pixels, 64, 64, 3, Encoding(90)));
    const double full = Psnr(pixels, 3, RoundTrip(name, pixels, 64, 64, 3, Encoding(90, true)));
    // Five decibels more means the mean squared error falls to less than about a third.
    EXPECT_GT(full, sub + 5);
  }
}

TEST(TileFormat, AColourProfileIsEmbedded) {
  const auto pixels = Stripes(8, 8, 3);
  const std::vector<uint8_t> icc = MinimalIccProfile();
  for (const char* name : {"jpeg", "webp", "png", "avif"}) {
    SCOPED_TRACE(name);
    const TTileFormat& format = *FindTileFormat(name);
    const TTilePixels in{pixels.data(), 8, 8, 24, 3};
    const auto plain = format.Encode(in, Encoding(90));
    const auto tagged = format.Encode(in, Encoding(90, false, icc));
    const std::string marker = std::string(name) == "png"    ? "iCCP"
                               : std::string(name) == "webp" ? "ICCP"
                               : std::string(name) == "avif" ? "prof"
                                                             : "ICC_PROFILE";
    const auto has = [&](const std::vector<uint8_t>& file) {
      return std::search(file.begin(), file.end(), marker.begin(), marker.end()) != file.end();
    };
    // Shows that the marker is absent without a profile, so finding it below means something.
    EXPECT_FALSE(has(plain));
    EXPECT_TRUE(has(tagged));
    // PNG compresses the profile inside its chunk, so the raw bytes cannot be searched for there.
    if (std::string(name) != "png") {  // the others keep the profile's bytes as they are
      EXPECT_NE(std::search(tagged.begin(), tagged.end(), icc.begin(), icc.end()), tagged.end());
    }
    EXPECT_EQ(format.Decode(tagged).Width, 8u);
  }
}

// The tiles' bytes at the default settings, pinned: JPEG's never change; PNG's and WebP's
// change with their defaults alone, which bench/tile-codecs.sh measures.
TEST(TileFormat, TheDefaultsGiveTheRecordedBytes) {
  auto pixels = Ramps(96, 80);
  uint32_t noise = 12345;
  for (uint8_t& value : pixels) {
    // Unsigned arithmetic wraps at 32 bits, so the same noise comes out on every machine.
    noise = noise * 1103515245u + 12345u;
    // Changes the low three bits alone, moving a sample by 7 at most.
    value = static_cast<uint8_t>(value ^ ((noise >> 16) & 7));
  }
  const TTilePixels in{pixels.data(), 96, 80, 96 * 3, 3};
  struct TCase {
    const char* Name;
    std::size_t Size;
    uint32_t Crc;
  };
  // The figures depend on Ramps, the noise and its seed as well as on the encoders; changing any
  // of these means recording them again.
  for (const TCase& c : {TCase{"jpeg", 2046, 0x87925995}, TCase{"webp", 1208, 0x1afbdaef},
                         TCase{"png", 14438, 0x6eb89727}}) {
    const std::vector<uint8_t> file = FindTileFormat(c.Name)->Encode(in, TTileEncoding{});
    const auto crc = static_cast<uint32_t>(crc32(0, file.data(), static_cast<uInt>(file.size())));
    // One check for both values, so that a mismatch prints the new size and checksum together.
    EXPECT_TRUE(file.size() == c.Size && crc == c.Crc)
        << c.Name << ": got " << file.size() << " bytes, CRC 0x" << std::hex << crc;
  }
}

TEST(TileFormat, DamagedFilesAreRefused) {
  // Opens with JPEG's start marker, so the JPEG decoder cannot refuse it by the first two bytes
  // alone.
  const std::vector<uint8_t> junk{0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3};
  for (const TTileFormat* format : TileFormats())
    EXPECT_THROW(format->Decode(junk), TFailure) << format->Name();
  // Lookup accepts another case and the short name JPG; an unknown name gives null.
  EXPECT_EQ(FindTileFormat("JPG"), FindTileFormat("jpeg"));
  EXPECT_EQ(FindTileFormat("gif"), nullptr);
}

}  // namespace
}  // namespace ardentile
