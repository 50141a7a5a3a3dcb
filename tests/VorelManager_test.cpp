#include "source/VorelManager.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

class ReaderTest : public ::testing::Test {
 protected:
  TVorel vorel;
  test::FakeHost host;
  test::TempDir dir;

  void CheckKro(const std::string& bytes) {
    vorel.FileName = (dir.path() / "in.kro").string();
    test::WriteBytes(vorel.FileName, bytes);
    ReadKroHeader(vorel, host);
  }
};

TEST_F(ReaderTest, KroHeaderChecks) {
  const struct {
    std::string bytes;
    const char* message;  // nullptr: valid
  } cases[] = {
      {test::KroHeader(10, 10, 8, 4).substr(0, 19), "KRO Header error"},
      {test::KroHeader(10, 10, 8, 4, 2), "KRO Header error"},
      {"KRX" + test::KroHeader(10, 10, 8, 4).substr(3), "KRO Header error"},
      {test::KroHeader(10, 10, 12, 4), "The image must be 8 or 16 bits"},
      // The channel test comes first: a zero width is not reported as well.
      {test::KroHeader(0, 10, 8, 3), "The number of color channels must be 4"},
      {test::KroHeader(0, 10, 8, 4), "Height or Width = 0"},
      {test::KroHeader(10, 0, 16, 4), "Height or Width = 0"},
      {test::KroHeader(4096, 3, 16, 4), nullptr},
  };
  for (const auto& c : cases) {
    host.messages.clear();
    CheckKro(c.bytes);
    if (c.message == nullptr) {
      EXPECT_TRUE(vorel.Valid);
      EXPECT_TRUE(host.messages.empty());
    } else {
      EXPECT_FALSE(vorel.Valid) << c.message;
      EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    }
    EXPECT_EQ(vorel.Kind, fkKro);
  }
  EXPECT_EQ(vorel.Width, 4096u);
  EXPECT_EQ(vorel.BytesPerPixel, 8);
  EXPECT_EQ(vorel.BitsPerSample, 16);
}

TEST_F(ReaderTest, KroLinesComeInFileOrderWhateverLineIsAsked) {
  CheckKro(test::KroHeader(2, 3, 8, 4) + "ABCDEFGH" + "IJKLMNOP" + "QRST");
  ASSERT_TRUE(vorel.Valid);
  ASSERT_TRUE(OpenInFile(vorel, vorel.FileName, host));
  EXPECT_EQ(ReadInLine(vorel, 7), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vorel.InBuffer.get()), 8), "ABCDEFGH");
  EXPECT_EQ(ReadInLine(vorel, 1), 8);
  // A truncated file: a short count for the half line, keeping the rest of the old line.
  EXPECT_EQ(ReadInLine(vorel, 2), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vorel.InBuffer.get()), 8), "QRSTMNOP");
  EXPECT_EQ(ReadInLine(vorel, 3), 0);
  CloseInFile(vorel);
  EXPECT_EQ(vorel.InBuffer, nullptr);
  EXPECT_TRUE(vorel.Valid);
}

TEST_F(ReaderTest, RawFileTakesTheDialogsAnswer) {
  vorel.FileName = (dir.path() / "in.raw").string();
  test::WriteBytes(vorel.FileName, std::string(30, 'x'));
  ReadRawInfo(vorel, host, host, 100, 200);  // cancelled
  EXPECT_FALSE(vorel.Valid);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(vorel.FileSize, 30);

  host.rawAnswer = TRawAnswer{0, 0, true};
  ReadRawInfo(vorel, host, host, 100, 200);
  EXPECT_FALSE(vorel.Valid);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Height or Width = 0"});

  host.rawAnswer = TRawAnswer{5, 2, true};
  ReadRawInfo(vorel, host, host, 100, 200);
  EXPECT_TRUE(vorel.Valid);
  EXPECT_EQ(vorel.BytesPerPixel, 3);
  EXPECT_EQ(vorel.Channels, 3);
  host.rawAnswer = TRawAnswer{5, 1, false};
  ReadRawInfo(vorel, host, host, 100, 200);
  EXPECT_EQ(vorel.BytesPerPixel, 6);
  EXPECT_EQ(vorel.BitsPerSample, 16);
}

TEST_F(ReaderTest, RawFileThatCannotBeOpenedReadsNothing) {
  vorel.Kind = fkRaw;
  vorel.Width = 4;
  vorel.BytesPerPixel = 3;
  EXPECT_TRUE(OpenInFile(vorel, (dir.path() / "gone.raw").string(), host));
  EXPECT_EQ(ReadInLine(vorel, 0), 0);
  CloseInFile(vorel);
}

TEST_F(ReaderTest, TiffHeaderChecks) {
  const auto path = dir.path() / "in.tif";
  vorel.FileName = path.string();

  test::WriteTestTiff(path, 30, 20, 4);
  ReadTiffHeader(vorel, host);
  EXPECT_TRUE(vorel.Valid);
  EXPECT_EQ(vorel.BytesPerPixel, 4);
  EXPECT_EQ(vorel.Kind, fkTiff);

  test::WriteTestTiff(path, 30, 20, 1);
  ReadTiffHeader(vorel, host);
  EXPECT_FALSE(vorel.Valid);
  EXPECT_EQ(host.messages.back(), "The number of color channels must be 3 or 4");

  {  // 16 bits and three samples is valid for the reader: six bytes a pixel.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    uint16_t line[6] = {};
    TIFFWriteScanline(tiff, line, 0, 0);
    TIFFClose(tiff);
  }
  ReadTiffHeader(vorel, host);
  EXPECT_TRUE(vorel.Valid);
  EXPECT_EQ(vorel.BytesPerPixel, 6);

  host.messages.clear();
  test::WriteBytes(path, "not a tiff at all");
  ReadTiffHeader(vorel, host);
  EXPECT_FALSE(vorel.Valid);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ReaderTest, TiffLinesAndATiledFileThatCannotBeReadByLine) {
  const auto path = dir.path() / "in.tif";
  vorel.FileName = path.string();
  test::WriteTestTiff(path, 40, 3, 3);
  ReadTiffHeader(vorel, host);
  ASSERT_TRUE(OpenInFile(vorel, vorel.FileName, host));
  EXPECT_EQ(ReadInLine(vorel, 0), 120);
  EXPECT_EQ(ReadInLine(vorel, 1), 120);
  EXPECT_EQ(vorel.InBuffer[3 * 5], test::TestPixel(5, 1).r);
  CloseInFile(vorel);

  test::WriteTestTiff(path, 40, 32, 3, /*tiled=*/true);
  ReadTiffHeader(vorel, host);
  ASSERT_TRUE(vorel.Valid);
  ASSERT_TRUE(OpenInFile(vorel, vorel.FileName, host));
  EXPECT_EQ(ReadInLine(vorel, 0), 0);
  CloseInFile(vorel);
}

TEST_F(ReaderTest, OpenFailsForATiffThatIsGone) {
  vorel.Kind = fkTiff;
  vorel.Width = 4;
  vorel.BytesPerPixel = 3;
  EXPECT_FALSE(OpenInFile(vorel, (dir.path() / "gone.tif").string(), host));
}

}  // namespace
}  // namespace ardentile
