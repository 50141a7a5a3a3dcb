// Uncompressed strips as writers lay them out: either byte order, either bit order, samples
// together or one plane a sample, strips of one row, of a few or one strip for the image; rows
// of a narrow image read many at a time, of a wide one one at a time; in order and not.
#include "source/TiffFile.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kHeight = 23;
constexpr int kSamples = 3;

// A sample whose two bytes differ, so that a byte order or bit order left undone shows.
uint16_t Sample(uint32_t x, uint32_t y, int c, int bits) {
  const uint32_t v = (x * 7919u + y * 104729u + static_cast<uint32_t>(c) * 15485863u) * 2654435761u;
  return static_cast<uint16_t>(bits == 16 ? v >> 16 : v >> 24);
}

// Row y of the image as the reader delivers it: samples together, in the machine's order.
std::vector<uint8_t> ExpectedRow(uint32_t width, uint32_t y, int bits) {
  std::vector<uint8_t> row(static_cast<std::size_t>(width) * kSamples * (bits / 8));
  for (uint32_t x = 0; x < width; ++x)
    for (int c = 0; c < kSamples; ++c) {
      const uint16_t v = Sample(x, y, c, bits);
      const std::size_t at = std::size_t{x} * kSamples + static_cast<std::size_t>(c);
      if (bits == 16)
        std::memcpy(&row[at * 2], &v, 2);
      else
        row[at] = static_cast<uint8_t>(v);
    }
  return row;
}

struct TStrips {
  const char* name;
  int bits;
  const char* mode;  // "wl" or "wb": the file's byte order
  uint16_t planar;
  uint16_t fillOrder;
  uint32_t width;
  uint32_t rowsPerStrip;  // kHeight for one strip
};

void PrintTo(const TStrips& strips, std::ostream* out) {
  *out << strips.name;
}

// The strips go into the file last first, so that no strip runs on into the next.
void WriteStrips(const fs::path& path, const TStrips& strips) {
  TIFF* tiff = TIFFOpen(path.c_str(), strips.mode);
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path.string());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, strips.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, strips.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kSamples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, strips.planar);
  TIFFSetField(tiff, TIFFTAG_FILLORDER, strips.fillOrder);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, strips.rowsPerStrip);
  const bool separate = strips.planar == PLANARCONFIG_SEPARATE;
  const std::size_t sampleBytes = strips.bits / 8u;
  const uint32_t stripsPerPlane = (kHeight + strips.rowsPerStrip - 1) / strips.rowsPerStrip;
  const uint32_t planes = separate ? kSamples : 1;
  for (uint32_t strip = stripsPerPlane * planes; strip-- > 0;) {
    const uint32_t c = strip / stripsPerPlane;
    const uint32_t top = strip % stripsPerPlane * strips.rowsPerStrip;
    std::vector<uint8_t> bytes;
    for (uint32_t y = top; y < std::min(top + strips.rowsPerStrip, kHeight); ++y) {
      const std::vector<uint8_t> row = ExpectedRow(strips.width, y, strips.bits);
      if (!separate) {
        bytes.insert(bytes.end(), row.begin(), row.end());
        continue;
      }
      for (uint32_t x = 0; x < strips.width; ++x) {
        const auto at = row.begin() + static_cast<std::ptrdiff_t>((x * kSamples + c) * sampleBytes);
        bytes.insert(bytes.end(), at, at + static_cast<std::ptrdiff_t>(sampleBytes));
      }
    }
    if (TIFFWriteEncodedStrip(tiff, strip, bytes.data(), static_cast<tmsize_t>(bytes.size())) < 0)
      throw std::runtime_error("cannot write " + path.string());
  }
  TIFFClose(tiff);
}

class UncompressedStripsTest : public ::testing::TestWithParam<TStrips> {
 protected:
  test::TempDir dir;
};

TEST_P(UncompressedStripsTest, EveryRowInOrderAndOutOfOrderHoldsItsSamples) {
  const TStrips& strips = GetParam();
  const fs::path path = dir.path() / "strips.tif";
  WriteStrips(path, strips);
  const uint32_t pixelBytes = kSamples * strips.bits / 8u;
  std::string why;
  auto reader = OpenTiffLineReader(path.string(), {strips.width, kHeight, pixelBytes, true}, why);
  ASSERT_TRUE(reader) << why;
  std::vector<uint32_t> order;
  for (uint32_t y = 0; y < kHeight; ++y) order.push_back(y);
  // Back within a strip, back to the first, forward past strips, the last row twice.
  for (uint32_t y : {17u, 3u, 4u, 22u, 22u, 0u, 9u, 8u, 11u}) order.push_back(y);
  std::vector<uint8_t> line(static_cast<std::size_t>(strips.width) * pixelBytes);
  for (uint32_t y : order) {
    ASSERT_TRUE(reader->ReadLine(y, line.data())) << "row " << y;
    ASSERT_EQ(line, ExpectedRow(strips.width, y, strips.bits)) << "row " << y;
  }
  EXPECT_FALSE(reader->ReadLine(kHeight, line.data()));
}

// Rows of 270,000 and 90,000 bytes are read one and two at a time, narrow rows many at once.
const TStrips kStrips[] = {
    {"Narrow8", 8, "wl", PLANARCONFIG_CONTIG, FILLORDER_MSB2LSB, 37, 5},
    {"Narrow16BigEndian", 16, "wb", PLANARCONFIG_CONTIG, FILLORDER_MSB2LSB, 37, 5},
    {"Narrow16OneStrip", 16, "wl", PLANARCONFIG_CONTIG, FILLORDER_MSB2LSB, 37, kHeight},
    {"Narrow8RowStrips", 8, "wl", PLANARCONFIG_CONTIG, FILLORDER_MSB2LSB, 37, 1},
    {"Narrow8ReversedBits", 8, "wl", PLANARCONFIG_CONTIG, FILLORDER_LSB2MSB, 37, 5},
    {"Narrow16BigEndianPlanes", 16, "wb", PLANARCONFIG_SEPARATE, FILLORDER_MSB2LSB, 37, 5},
    {"Wide8", 8, "wl", PLANARCONFIG_CONTIG, FILLORDER_MSB2LSB, 90000, 16},
    {"Wide16BigEndian", 16, "wb", PLANARCONFIG_CONTIG, FILLORDER_MSB2LSB, 45000, 16},
    {"Middle8TwoRowsAtATime", 8, "wl", PLANARCONFIG_CONTIG, FILLORDER_MSB2LSB, 30000, 5},
    {"Middle16Planes", 16, "wl", PLANARCONFIG_SEPARATE, FILLORDER_MSB2LSB, 45000, 5},
};

INSTANTIATE_TEST_SUITE_P(Layouts, UncompressedStripsTest, ::testing::ValuesIn(kStrips),
                         [](const ::testing::TestParamInfo<TStrips>& info) {
                           return info.param.name;
                         });

// Byte counts that do not fit the rows: a strip padded past its rows shows its own rows only,
// and of a strip short of its rows the rows it holds are read and the others fail, instead of
// showing the bytes that follow the strip in the file.
TEST(UncompressedStrips, OnlyTheRowsOfAStripsBytesAreItsRows) {
  test::TempDir dir;
  const fs::path path = dir.path() / "short.tif";
  constexpr uint32_t kWidth = 10, kRows = 12, kRowsPerStrip = 4;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kRows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kSamples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
  const std::size_t rowBytes = kWidth * kSamples;
  for (uint32_t strip = 0; strip < kRows / kRowsPerStrip; ++strip) {
    std::vector<uint8_t> bytes;
    for (uint32_t y = strip * kRowsPerStrip; y < (strip + 1) * kRowsPerStrip; ++y) {
      const auto row = ExpectedRow(kWidth, y, 8);
      bytes.insert(bytes.end(), row.begin(), row.end());
    }
    // The first two strips run on by more than a row, the last holds two and a half rows.
    bytes.resize(strip < 2 ? bytes.size() + rowBytes + 10 : rowBytes * 5 / 2, 0xEE);
    ASSERT_EQ(TIFFWriteRawStrip(tiff, strip, bytes.data(), static_cast<tmsize_t>(bytes.size())),
              static_cast<tmsize_t>(bytes.size()));
  }
  TIFFClose(tiff);
  std::string why;
  auto reader = OpenTiffLineReader(path.string(), {kWidth, kRows, kSamples, true}, why);
  ASSERT_TRUE(reader) << why;
  std::vector<uint8_t> line(rowBytes);
  for (uint32_t y : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 10u, 11u, 9u, 2u, 3u, 4u}) {
    const bool held = y < 10;
    ASSERT_EQ(reader->ReadLine(y, line.data()), held) << "row " << y;
    if (held) {
      EXPECT_EQ(line, ExpectedRow(kWidth, y, 8)) << "row " << y;
    }
  }
}

}  // namespace
}  // namespace ardentile
