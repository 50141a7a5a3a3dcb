/*
 * Checks how a source picture is examined, opened and read line by line, for Kolor Raw, plain raw
 * and TIFF. A header check fills the shared `vorel` and sets Valid; OpenInFile then prepares
 * InBuffer, ReadInLine puts a line there and returns its byte count, and CloseInFile ends the
 * reading. Refusals are compared as the exact messages collected by the fake host. The TIFF inputs
 * are partly assembled byte by byte, so that a directory can promise more pixels than the file
 * holds. The last test covers the error text kept from libtiff.
 */
#include "source/VorelManager.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

// GoogleTest builds a new fixture for each test, but within one test `vorel` and `host` carry over
// from case to case. A header check must therefore overwrite what the previous case left, Valid
// above all.
class ReaderTest : public ::testing::Test {
 protected:
  TVorel vorel;
  // Stands in for both the message receiver and the raw-size dialog, which is why ReadRawInfo gets
  // it twice.
  test::FakeHost host;
  test::TempDir dir;

  void CheckKro(const std::string& bytes) {
    vorel.FileName = (dir.path() / "in.kro").string();
    test::WriteBytes(vorel.FileName, bytes);
    ReadKroHeader(vorel, host);
  }
};

TEST_F(ReaderTest, KroHeaderChecks) {
  // The header is 20 bytes, so 2 x 3 pixels of 4 bytes need 44 bytes in all and the 43-byte file
  // is refused. The sides of 0xFFFFFFFF at 8 bytes a pixel come to about 2^67 bytes; a product
  // wrapped to 64 bits could look small enough to pass.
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
      // One byte short of its pixels, or a header alone that claims the largest image.
      {test::KroHeader(2, 3, 8, 4) + std::string(23, 'x'),
       "The file is shorter than its header claims (2 x 3 pixels in 43 bytes)"},
      {test::KroHeader(1000000, 1000000, 8, 4),
       "The file is shorter than its header claims (1.000.000 x 1.000.000 pixels in 20 bytes)"},
      // Sides whose product in bytes would not fit in 64 bits.
      {test::KroHeader(0xFFFFFFFF, 0xFFFFFFFF, 16, 4) + std::string(1000, 'x'),
       "The file is shorter than its header claims (4.294.967.295 x 4.294.967.295 pixels in "
       "1.020 bytes)"},
      {test::KroHeader(4096, 3, 16, 4) + std::string(4096 * 3 * 8, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    // Messages pile up in the host, and the comparison below expects exactly one for each refused
    // header.
    host.messages.clear();
    CheckKro(c.bytes);
    if (c.message == nullptr) {
      EXPECT_TRUE(vorel.Valid);
      EXPECT_TRUE(host.messages.empty());
    } else {
      EXPECT_FALSE(vorel.Valid) << c.message;
      EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    }
    // The kind is set even when the header is refused.
    EXPECT_EQ(vorel.Kind, fkKro);
  }
  // These values come from the last case, so the valid header has to stay at the end of the table.
  EXPECT_EQ(vorel.Width, 4096u);
  EXPECT_EQ(vorel.BytesPerPixel, 8);
  EXPECT_EQ(vorel.BitsPerSample, 16);
}

// A Kolor Raw line is 2 x 4 = 8 bytes here. The line number passed to ReadInLine does not move the
// file position: asking for 7 first still gives the first line.
TEST_F(ReaderTest, KroLinesComeInFileOrderWhateverLineIsAsked) {
  CheckKro(test::KroHeader(2, 3, 8, 4) + "ABCDEFGH" + "IJKLMNOP" + "QRSTUVWX");
  ASSERT_TRUE(vorel.Valid);
  // Cut short after it was chosen: the header check can no longer see it.
  std::filesystem::resize_file(vorel.FileName, 20 + 20);
  ASSERT_TRUE(OpenInFile(vorel, vorel.FileName, host));
  EXPECT_EQ(ReadInLine(vorel, 7), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vorel.InBuffer.get()), 8), "ABCDEFGH");
  EXPECT_EQ(ReadInLine(vorel, 1), 8);
  // A truncated file: a short count for the half line, keeping the rest of the old line.
  EXPECT_EQ(ReadInLine(vorel, 2), 4);
  // Four new bytes, QRST, lie over the start of IJKLMNOP. A caller has to look at the count, since
  // the buffer alone does not show where the new data ends.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vorel.InBuffer.get()), 8), "QRSTMNOP");
  EXPECT_EQ(ReadInLine(vorel, 3), 0);
  CloseInFile(vorel);
  // Closing releases the line buffer but leaves the result of the header check, so the source can
  // be opened again.
  EXPECT_EQ(vorel.InBuffer, nullptr);
  EXPECT_TRUE(vorel.Valid);
}

TEST_F(ReaderTest, RawFileTakesTheDialogsAnswer) {
  vorel.FileName = (dir.path() / "in.raw").string();
  test::WriteBytes(vorel.FileName, std::string(30, 'x'));
  // No rawAnswer has been set yet, which the fake host treats as a cancelled dialog. That is no
  // error, so nothing is reported, yet the file size is already known.
  ReadRawInfo(vorel, host, host);  // cancelled
  EXPECT_FALSE(vorel.Valid);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(vorel.FileSize, 30);

  host.rawAnswer = TRawAnswer{0, 0, true};
  ReadRawInfo(vorel, host, host);
  EXPECT_FALSE(vorel.Valid);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Height or Width = 0"});

  // The 30 bytes fit both accepted answers: 5 x 2 pixels of 3 bytes, and below, 5 x 1 pixels of 6
  // bytes when the last field is false and samples take 16 bits.
  host.rawAnswer = TRawAnswer{5, 2, true};
  ReadRawInfo(vorel, host, host);
  EXPECT_TRUE(vorel.Valid);
  EXPECT_EQ(vorel.BytesPerPixel, 3);
  EXPECT_EQ(vorel.Channels, 3);
  host.rawAnswer = TRawAnswer{5, 1, false};
  ReadRawInfo(vorel, host, host);
  EXPECT_EQ(vorel.BytesPerPixel, 6);
  EXPECT_EQ(vorel.BitsPerSample, 16);
}

TEST_F(ReaderTest, RawFileThatCannotBeOpenedReadsNothing) {
  // Set by hand, because no header check runs before this open.
  vorel.Kind = fkRaw;
  vorel.Width = 4;
  vorel.BytesPerPixel = 3;
  // For a raw source a missing file does not fail the open; it shows only as a count of 0 from the
  // first read. A TIFF that is gone fails at the open instead.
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

  // The same path is written again, so a Valid left over from the four-channel picture would show
  // here.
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
    // Two pixels of three 16-bit samples make one line of six values.
    uint16_t line[6] = {};
    TIFFWriteScanline(tiff, line, 0, 0);
    // Closing writes the directory, without which the header check below would find no complete
    // TIFF.
    TIFFClose(tiff);
  }
  ReadTiffHeader(vorel, host);
  EXPECT_TRUE(vorel.Valid);
  EXPECT_EQ(vorel.BytesPerPixel, 6);

  // Removes the channel message from above. A file that is no TIFF at all is refused without any
  // message to the host, unlike one with an unsupported layout.
  host.messages.clear();
  test::WriteBytes(path, "not a tiff at all");
  ReadTiffHeader(vorel, host);
  EXPECT_FALSE(vorel.Valid);
  EXPECT_TRUE(host.messages.empty());
}

// An uncompressed 8-bit RGB TIFF, its directory first, then its strips of `chunk` rows (or
// tiles of chunk x chunk pixels), of which only the first `present` bytes are in the file.
std::string UncompressedTiff(uint32_t width, uint32_t height, uint32_t chunk, bool tiled,
                             uint64_t present) {
  // Rounds up, so a partly filled strip or tile counts: 40 x 32 pixels in tiles of 16 give 3
  // across and 2 down, 6 tiles in all.
  const uint32_t across = tiled ? (width + chunk - 1) / chunk : 1;
  const uint32_t count = across * ((height + chunk - 1) / chunk);
  // Each entry is tag, field type (3 for 16-bit, 4 for 32-bit values), number of values, and the
  // value or its offset. Some zeros are placeholders that the writing loop replaces once the
  // offsets are known.
  std::vector<std::array<uint32_t, 4>> entries{
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, 0}, {259, 3, 1, 1}, {262, 3, 1, 2}};
  // TIFF wants its tags in ascending order, so the strip offsets go in before tag 277 and the
  // other strip or tile tags after it.
  if (!tiled) entries.push_back({273, 4, count, 0});
  entries.push_back({277, 3, 1, 3});
  if (!tiled) entries.insert(entries.end(), {{278, 4, 1, chunk}, {279, 4, count, 0}});
  if (tiled)
    entries.insert(
        entries.end(),
        {{322, 4, 1, chunk}, {323, 4, 1, chunk}, {324, 4, count, 0}, {325, 4, count, 0}});
  // The bits per sample follow the 8-byte header, the entry count, 12 bytes per entry and the
  // 4-byte link to a next directory. With 9 entries for strips that is byte 122, the arrays start
  // at 128, and four strips put the pixels at 160.
  const uint32_t extra = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  const uint32_t arrays = extra + 6;
  const uint32_t data = arrays + 8 * count;
  std::vector<uint32_t> offsets, sizes;
  uint64_t at = data;
  for (uint32_t i = 0; i < count; ++i) {
    // The last strip holds only the rows left, 30 - 3 x 8 = 6, whereas a tile is stored at full
    // size even where it sticks out of the picture.
    const uint32_t rows = tiled ? chunk : std::min(chunk, height - i * chunk);
    sizes.push_back(static_cast<uint32_t>(uint64_t{rows} * (tiled ? chunk : width) * 3));
    offsets.push_back(static_cast<uint32_t>(at));
    at += sizes.back();
  }
  // The length is given because the text holds zero bytes, at which a plain C string would end. It
  // marks little-endian order and a directory at byte 8.
  std::string bytes("II*\0\x08\0\0\0", 8);
  // Writes the lowest byte first, to match the byte order announced in the header.
  const auto put = [&bytes](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  };
  put(entries.size(), 2);
  for (auto [tag, type, n, value] : entries) {
    // Three 16-bit values need 6 bytes and do not fit the entry's 4-byte value field, so the entry
    // points to them. The strip or tile arrays follow the same rule: an offset for several values,
    // the value itself for one.
    if (tag == 258) value = extra;
    if (n > 1 && (tag == 273 || tag == 324)) value = arrays;
    if (n > 1 && (tag == 279 || tag == 325)) value = arrays + 4 * count;
    if (n == 1 && (tag == 273 || tag == 324)) value = offsets[0];
    if (n == 1 && (tag == 279 || tag == 325)) value = sizes[0];
    put(tag, 2), put(type, 2), put(n, 4), put(value, type == 3 && n == 1 ? 2 : 4);
    // Pads a single 16-bit value to 4 bytes; otherwise this entry would be 10 bytes and every
    // later one would be misplaced.
    if (type == 3 && n == 1) put(0, 2);
  }
  put(0, 4);
  // Shifted by 16 bits, the constant gives the bytes 8, 0, 8, 0, 8, 0: 8 bits for each of the
  // three samples.
  put(0x0008000800080000ull >> 16, 6);
  if (count > 1) {
    for (uint32_t offset : offsets) put(offset, 4);
    for (uint32_t size : sizes) put(size, 4);
  } else {
    // A single offset and size already stand in their entries. The 8 bytes are still filled,
    // because `data` counts them.
    put(0, 8);
  }
  // Cuts or extends the file to the promised start of the pixels plus `present` bytes, whatever
  // the directory claims.
  bytes.resize(data + present, '\x40');
  return bytes;
}

TEST_F(ReaderTest, UncompressedTiffWhosePixelsAreNotInTheFileIsRefused) {
  const auto path = dir.path() / "in.tif";
  vorel.FileName = path.string();
  // The cut strip file has 160 + 2400 = 2560 bytes. Strips of 960 bytes end at 1120, 2080 and
  // 3040, so the third is the first one beyond the end. With 10 entries and 6 tiles the pixels
  // start at 188; five tiles of 768 bytes reach 4028, while the sixth would need 4796.
  const struct {
    std::string bytes;
    const char* message;  // nullptr: valid
  } cases[] = {
      {UncompressedTiff(40, 32, 8, false, 40 * 32 * 3), nullptr},
      {UncompressedTiff(40, 30, 8, false, 40 * 30 * 3), nullptr},  // a last strip of 6 rows
      {UncompressedTiff(40, 32, 8, false, 40 * 20 * 3),
       "Cannot read this TIFF: its strip 3 of 4 lies beyond the end of the file (it ends at byte "
       "3.040, the file has 2.560 bytes)"},
      {UncompressedTiff(40, 32, 16, true, 6 * 16 * 16 * 3), nullptr},
      {UncompressedTiff(40, 32, 16, true, 5 * 16 * 16 * 3),
       "Cannot read this TIFF: its tile 6 of 6 lies beyond the end of the file (it ends at byte "
       "4.796, the file has 4.028 bytes)"},
      // A header alone that claims the largest image: libtiff cuts its one strip into lines.
      {UncompressedTiff(1000000, 1000000, 1000000, false, 0),
       "Cannot read this TIFF: its strip 1 of 1.000.000 lies beyond the end of the file (it ends "
       "at byte 3.000.136, the file has 136 bytes)"},
  };
  for (const auto& c : cases) {
    host.messages.clear();
    test::WriteBytes(path, c.bytes);
    ReadTiffHeader(vorel, host);
    EXPECT_EQ(vorel.Valid, c.message == nullptr) << (c.message ? c.message : "valid");
    if (c.message == nullptr) {
      EXPECT_TRUE(host.messages.empty()) << host.messages.front();
      // An accepted file must also be readable to its last line, each giving 40 x 3 = 120 bytes,
      // from strips and tiles alike.
      ASSERT_TRUE(OpenInFile(vorel, vorel.FileName, host));
      for (uint32_t line = 0; line < vorel.Height; ++line)
        EXPECT_EQ(ReadInLine(vorel, line), 120) << line;
      CloseInFile(vorel);
    } else {
      EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    }
  }
  // Cut short after it was chosen: the job's open refuses it with the same reason.
  test::WriteBytes(path, UncompressedTiff(40, 32, 8, false, 40 * 32 * 3));
  ReadTiffHeader(vorel, host);
  ASSERT_TRUE(vorel.Valid);
  // One missing byte is enough: the fourth strip ends at byte 4000 and the file now has 3999.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
  host.messages.clear();
  EXPECT_FALSE(OpenInFile(vorel, vorel.FileName, host));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("its strip 4 of 4 lies beyond the end of the file"),
            std::string::npos)
      << host.messages[0];
}

TEST_F(ReaderTest, TiffLinesOfStripsAndOfTiles) {
  const auto path = dir.path() / "in.tif";
  vorel.FileName = path.string();
  test::WriteTestTiff(path, 40, 3, 3);
  ReadTiffHeader(vorel, host);
  ASSERT_TRUE(OpenInFile(vorel, vorel.FileName, host));
  EXPECT_EQ(ReadInLine(vorel, 0), 120);
  EXPECT_EQ(ReadInLine(vorel, 1), 120);
  // Pixels are interleaved, so the red of pixel 5 is at byte 15.
  EXPECT_EQ(vorel.InBuffer[3 * 5], test::TestPixel(5, 1).r);
  CloseInFile(vorel);

  test::WriteTestTiff(path, 40, 32, 3, /*tiled=*/true);
  ReadTiffHeader(vorel, host);
  ASSERT_TRUE(vorel.Valid);
  ASSERT_TRUE(OpenInFile(vorel, vorel.FileName, host));
  EXPECT_EQ(ReadInLine(vorel, 17), 120);
  EXPECT_EQ(vorel.InBuffer[3 * 39 + 1], test::TestPixel(39, 17).g);
  CloseInFile(vorel);
}

// A source that starts part way, on any line, and goes on from there in order, as a resumed
// job or a shard reads it.
TEST_F(ReaderTest, ALineFoundBySeekingAndTheLinesAfterIt) {
  const auto tiff = [&](const char* name, bool tiled, uint16_t compression) {
    const auto path = dir.path() / name;
    if (compression == COMPRESSION_NONE) {
      test::WriteTestTiff(path, 40, 50, 3, tiled);
      return path;
    }
    TIFF* out = TIFFOpen(path.c_str(), "w");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 50);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16);
    std::array<uint8_t, 120> line{};
    for (uint32_t y = 0; y < 50; ++y) {
      for (uint32_t x = 0; x < 40; ++x) {
        const auto p = test::TestPixel(x, y);
        line[3 * x] = p.r, line[3 * x + 1] = p.g, line[3 * x + 2] = p.b;
      }
      TIFFWriteScanline(out, line.data(), y, 0);
    }
    // Writes out the last strip and the directory, so the file is complete before its path is
    // handed back.
    TIFFClose(out);
    return path;
  };
  const struct {
    const char* what;
    // Deferred, because the sources share one `vorel`: each check must run just before its own
    // file is opened, or the last one would overwrite the others.
    std::function<void()> check;  // the header check of the source
  } sources[] = {
      {"Kolor Raw",
       [&] {
         vorel.FileName = (dir.path() / "in.kro").string();
         test::WriteTestKro(vorel.FileName, 40, 50, 50);
         ReadKroHeader(vorel, host);
       }},
      {"TIFF strips",
       [&] {
         vorel.FileName = tiff("plain.tif", false, COMPRESSION_NONE).string();
         ReadTiffHeader(vorel, host);
       }},
      {"TIFF tiles",
       [&] {
         vorel.FileName = tiff("tiled.tif", true, COMPRESSION_NONE).string();
         ReadTiffHeader(vorel, host);
       }},
      {"TIFF compressed strips",
       [&] {
         vorel.FileName = tiff("lzw.tif", false, COMPRESSION_LZW).string();
         ReadTiffHeader(vorel, host);
       }},
  };
  for (const auto& source : sources) {
    source.check();
    ASSERT_TRUE(vorel.Valid) << source.what;
    ASSERT_TRUE(OpenInFile(vorel, vorel.FileName, host)) << source.what;
    for (const uint32_t start : {37u, 5u, 0u, 49u}) {
      ASSERT_TRUE(SeekInLine(vorel, start)) << source.what;
      for (uint32_t y = start; y < std::min(start + 3, 50u); ++y) {
        ASSERT_GT(ReadInLine(vorel, y), 0) << source.what << " line " << y;
        const auto p = test::TestPixel(21, y);
        // The step differs by source, since Kolor Raw has four channels and these TIFFs three.
        // Only the first three bytes are compared.
        const uint8_t* pixel = vorel.InBuffer.get() + 21 * vorel.BytesPerPixel;
        EXPECT_TRUE(pixel[0] == p.r && pixel[1] == p.g && pixel[2] == p.b)
            << source.what << " line " << y << " after a seek to " << start;
      }
    }
    CloseInFile(vorel);
  }
}

TEST_F(ReaderTest, OpenFailsForATiffThatIsGone) {
  vorel.Kind = fkTiff;
  vorel.Width = 4;
  vorel.BytesPerPixel = 3;
  EXPECT_FALSE(OpenInFile(vorel, (dir.path() / "gone.tif").string(), host));
}

// libtiff's last error is kept per thread, named by its module, until cleared; a hook that
// throws (as making its strings can, short of memory) never unwinds through libtiff.
TEST(TiffErrors, EachThreadKeepsItsLastErrorAndNothingEscapesLibtiff) {
  InstallTiffHandlers();
  const std::string plain = "libtiff cannot decode its pixels";
  // Earlier tests in the same process may have left an error on this thread, for instance the one
  // that opens a file that is no TIFF.
  ClearLastTiffError();
  EXPECT_EQ(TiffLineFailure(), plain);
  TIFFError("Strip", "bad strip %d", 7);
  EXPECT_EQ(TiffLineFailure(), plain + " (Strip: bad strip 7)");
  std::thread([&] {
    EXPECT_EQ(TiffLineFailure(), plain);
    // An empty module name adds no prefix and no colon.
    TIFFError("", "no module");
    EXPECT_EQ(TiffLineFailure(), plain + " (no module)");
  }).join();
  // The other thread has ended by now, and its error has not replaced this one.
  EXPECT_EQ(TiffLineFailure(), plain + " (Strip: bad strip 7)");

  TiffErrorHook = [](const std::string&, const std::string&) {
    throw std::runtime_error("hook failed");
  };
  // The exception is stopped before it reaches libtiff's C code, and the error is still recorded,
  // as the check after the reset shows.
  EXPECT_NO_THROW(TIFFError("Tile", "bad tile"));
  // The hook is shared by the whole process, so one left in place would throw on libtiff errors in
  // later tests.
  TiffErrorHook = nullptr;
  EXPECT_EQ(TiffLineFailure(), plain + " (Tile: bad tile)");
  ClearLastTiffError();
  EXPECT_EQ(TiffLineFailure(), plain);
}

}  // namespace
}  // namespace ardentile
