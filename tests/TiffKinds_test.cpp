// TIFFs as scanners, stitchers and GIS tools write them: made at test time by libtiff's own
// tiffcp and by ImageMagick from a small source image, then read line by line and tiled.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/RunJob.h"
#include "source/InputCheck.h"
#include "source/TiffFile.h"
#include "source/VorelManager.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 300;
constexpr uint32_t kHeight = 200;

enum class TSource { Rgb, Rgba, Cmyk };

struct TKind {
  const char* name;
  TSource source;
  // The command that makes the kind from the source, "{in}" and "{out}" standing for the two
  // files; nullptr for the source itself. Its first word is the program.
  const char* command;
  bool lossy;
};

std::string Program(const std::string& command) {
  return command.substr(0, command.find(' '));
}

bool HasProgram(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A new TIFF with the fields every one of them needs; the caller adds the rest and closes it.
TIFF* CreateTiff(const fs::path& path, uint32_t width, uint32_t height, int bits, int samples,
                 int photometric) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path.string());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  return tiff;
}

// Ink that prints the test colours: no black, each of C, M, Y the complement of R, G, B.
void WriteCmykTiff(const fs::path& path) {
  TIFF* tiff = CreateTiff(path, kWidth, kHeight, 8, 4, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint8_t> line(kWidth * 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const test::Rgb p = test::TestPixel(x, y);
      line[x * 4] = static_cast<uint8_t>(255 - p.r);
      line[x * 4 + 1] = static_cast<uint8_t>(255 - p.g);
      line[x * 4 + 2] = static_cast<uint8_t>(255 - p.b);
      line[x * 4 + 3] = 0;
    }
    TIFFWriteScanline(tiff, line.data(), y, 0);
  }
  TIFFClose(tiff);
}

// Largest difference of a red, green, blue triple from the test colour of (x, y).
int Difference(const uint8_t* rgb, uint32_t x, uint32_t y) {
  const test::Rgb p = test::TestPixel(x, y);
  return std::max({std::abs(rgb[0] - p.r), std::abs(rgb[1] - p.g), std::abs(rgb[2] - p.b)});
}

void PrintTo(const TKind& kind, std::ostream* out) {
  *out << kind.name;
}

class TiffKindTest : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override { InstallTiffHandlers(); }

  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;

  // The kind's file, made by its tool from a source the test writes; empty when skipped.
  fs::path Make() {
    const TKind& kind = GetParam();
    const fs::path source = dir.path() / "source.tif";
    if (kind.source == TSource::Cmyk)
      WriteCmykTiff(source);
    else
      test::WriteTestTiff(source, kWidth, kHeight, kind.source == TSource::Rgba ? 4 : 3);
    if (kind.command == nullptr) return source;
    if (!HasProgram(Program(kind.command))) return {};
    const fs::path made = dir.path() / "made.tif";
    const std::string command =
        Replace(Replace(kind.command, "{in}", source.string()), "{out}", made.string());
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    return made;
  }
};

TEST_P(TiffKindTest, EveryLineAndEveryTileShowsTheSourcePixels) {
  const TKind& kind = GetParam();
  const fs::path path = Make();
  if (path.empty())
    GTEST_SKIP() << Program(kind.command)
                 << " is not installed (Debian: libtiff-tools, imagemagick)";

  ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host));
  const int channels = kind.source == TSource::Rgb ? 3 : 4;
  ASSERT_EQ(vorel.BytesPerPixel, channels);

  // The reader: every line, every pixel, exact unless the file itself is JPEG.
  ASSERT_TRUE(OpenInFile(vorel, path.string(), host)) << ::testing::PrintToString(host.messages);
  int worst = 0;
  double total = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    ASSERT_EQ(ReadInLine(vorel, y), static_cast<int64_t>(kWidth) * channels) << "line " << y;
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* pixel = vorel.InBuffer.get() + x * channels;
      const int difference = Difference(pixel, x, y);
      worst = std::max(worst, difference);
      total += difference;
      if (channels == 4 && !kind.lossy) {
        ASSERT_EQ(pixel[3], 255) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(ReadInLine(vorel, kHeight), 0);
  CloseInFile(vorel);
  // A JPEG file's encoder fills the padding of its edge tiles as it likes, which bleeds into
  // the last lines through the halved chroma; away from the edges the pixels are close.
  EXPECT_LE(worst, kind.lossy ? 24 : 0);
  EXPECT_LE(total, (kind.lossy ? 2.0 : 0.0) * kWidth * kHeight);

  // The job: its full-resolution tiles against the source.
  fs::create_directories(dir.path() / "out");
  TJobSettings settings = test::TileJob(path, dir.folder() + "out/", TViewerLayout::None, 128);
  settings.Quality = 95;
  ASSERT_EQ(RunJob(settings, vorel, host, {}).Outcome, TJobOutcome::Completed);
  EXPECT_TRUE(host.messages.empty()) << host.messages.front();
  worst = 0;
  for (uint32_t row = 0; row < 2; ++row)
    for (uint32_t column = 0; column < 3; ++column) {
      const fs::path tile = dir.path() / "out" / "img" /
                            (path.stem().string() + "_00000_0000" + std::to_string(column) +
                             "_0000" + std::to_string(row) + ".jpg");
      int width = 0, height = 0;
      std::vector<uint8_t> rgb;
      ASSERT_TRUE(test::DecodeJpeg(tile, width, height, rgb)) << tile;
      ASSERT_EQ(width, column < 2 ? 128 : 44);
      ASSERT_EQ(height, row == 0 ? 128 : 72);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          worst = std::max(worst,
                           Difference(&rgb[(y * width + x) * 3], column * 128 + x, row * 128 + y));
    }
  EXPECT_LE(worst, kind.lossy ? 28 : 8);
}

const TKind kKinds[] = {
    {"PlainStrips", TSource::Rgb, nullptr, false},
    {"Lzw", TSource::Rgb, "tiffcp -c lzw {in} {out}", false},
    {"DeflateWithPredictor", TSource::Rgb, "tiffcp -c zip:2 {in} {out}", false},
    {"PackBits", TSource::Rgba, "tiffcp -c packbits -r 7 {in} {out}", false},
    {"Tiled", TSource::Rgb, "tiffcp -t -w 64 -l 48 {in} {out}", false},
    {"TiledRgbaDeflate", TSource::Rgba, "tiffcp -t -w 32 -l 32 -c zip {in} {out}", false},
    {"JpegYCbCrStrips", TSource::Rgb, "tiffcp -c jpeg:90 -r 16 {in} {out}", true},
    {"JpegRgbStrips", TSource::Rgb, "tiffcp -c jpeg:r:90 {in} {out}", true},
    {"JpegYCbCrTiles", TSource::Rgb, "tiffcp -t -w 64 -l 64 -c jpeg:90 {in} {out}", true},
    {"SeparatePlanesLzw", TSource::Rgb, "tiffcp -p separate -c lzw -r 5 {in} {out}", false},
    {"SeparatePlanesRgba", TSource::Rgba, "tiffcp -p separate {in} {out}", false},
    {"SeparatePlanesTiled", TSource::Rgb, "tiffcp -p separate -t -w 32 -l 16 -c zip {in} {out}",
     false},
    {"BigTiff", TSource::Rgb, "tiffcp -8 -c lzw {in} {out}", false},
    {"BigTiffTiled", TSource::Rgba, "tiffcp -8 -t -w 128 -l 128 {in} {out}", false},
    {"CmykStrips", TSource::Cmyk, nullptr, false},
    {"CmykTiled", TSource::Cmyk, "tiffcp -t -w 64 -l 64 -c zip {in} {out}", false},
    // A second writer: ImageMagick stores JPEG tiles as RGB, not YCbCr, and keeps 8-bit alpha.
    {"MagickTiledJpegRgb", TSource::Rgb,
     "convert-im6.q16 {in} -define tiff:tile-geometry=64x64 -compress jpeg -quality 90 {out}",
     true},
    {"MagickDeflatePredictorRgba", TSource::Rgba,
     "convert-im6.q16 {in} -compress zip -define tiff:predictor=2 {out}", false},
    {"MagickTiledLzwBigTiff", TSource::Rgb,
     "convert-im6.q16 {in} -define tiff:tile-geometry=128x128 -compress lzw TIFF64:{out}", false},
    // Full size first, then each half of the one before: the reader takes the first page.
    {"MagickPyramidJpeg", TSource::Rgb,
     "convert-im6.q16 {in} \\( +clone -resize 50% \\) \\( +clone -resize 50% \\) "
     "-define tiff:tile-geometry=128x128 -compress jpeg -quality 90 {out}",
     true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TiffKindTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<TKind>& info) {
                           return info.param.name;
                         });

// Files the reader cannot deliver are refused when the job opens them, with the reason,
// instead of being tiled white.
TEST(TiffRefusal, ALayoutThatCannotBeReadOrAFileThatChangedEndsTheJobWithItsReason) {
  InstallTiffHandlers();
  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;
  const fs::path path = dir.path() / "photo.tif";

  {  // 16-bit ink: the header check lets it through, but no colour can be had from it.
    TIFF* tiff = CreateTiff(path, 4, 2, 16, 4, PHOTOMETRIC_SEPARATED);
    std::vector<uint16_t> line(16);
    for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tiff, line.data(), y, 0);
    TIFFClose(tiff);
  }
  vorel.FileName = path.string();
  ReadTiffHeader(vorel, host);
  ASSERT_TRUE(vorel.Valid);
  EXPECT_FALSE(OpenInFile(vorel, vorel.FileName, host));
  EXPECT_EQ(host.messages,
            std::vector<std::string>{"Cannot read this TIFF: its colours are not stored as red, "
                                     "green and blue"});
  EXPECT_EQ(vorel.InBuffer, nullptr);

  {  // Tiles 1,024 lines high across a million pixels: one row of them would take 2.9 GiB.
    // Compressed, so that the file need not hold 2.9 GiB for the header check to pass it.
    TIFF* tiff = CreateTiff(path, 1000000, 1024, 8, 3, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 1024);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 1024);
    const uint8_t byte = 0;  // one tile is enough to make the directory complete
    TIFFWriteRawTile(tiff, 0, const_cast<uint8_t*>(&byte), 1);
    TIFFClose(tiff);
  }
  host.messages.clear();
  ReadTiffHeader(vorel, host);
  ASSERT_TRUE(vorel.Valid);
  EXPECT_FALSE(OpenInFile(vorel, vorel.FileName, host));
  EXPECT_EQ(host.messages, std::vector<std::string>{"Cannot read this TIFF: one row of its tiles "
                                                    "would take 2933 MiB of memory"});

  // Chosen at one size, replaced by another before Split.
  host.messages.clear();
  test::WriteTestTiff(path, 300, 200);

  ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host));
  test::WriteTestTiff(path, 100, 100, 3, /*tiled=*/true);
  const TJobResult result = RunJob(test::TileJob(path, dir.folder()), vorel, host, {});
  EXPECT_EQ(host.messages, std::vector<std::string>{
                               "Cannot read this TIFF: the file has changed since it was chosen"});
  EXPECT_EQ(result.Outcome, TJobOutcome::OpenFailed);
  // The reader's words are the job's reason.
  EXPECT_EQ(result.Reason, host.messages[0]);
  EXPECT_EQ(host.started, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "img"));
}

}  // namespace
}  // namespace ardentile
