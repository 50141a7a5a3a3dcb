// How a picture stands, told by a JPEG's or PNG's EXIF, a TIFF's Orientation tag or, where
// none of them says, by XMP: each of the eight is shown upright, whatever the format.
#include "source/Orientation.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "raster/JpegCodec.h"
#include "source/InputCheck.h"
#include "source/XmpOrientation.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// Six blocks of 8 × 8 pixels, two across and three down, each of a colour JPEG keeps apart.
constexpr uint32_t kBlock = 8, kAcross = 2, kDown = 3;
// 16 × 24 pixels: the sides differ, so a turn that swaps width and height shows in the size as
// well as in the order of the blocks.
constexpr uint32_t kWidth = kBlock * kAcross, kHeight = kBlock * kDown;
// Row by row from the top left. The index is also the block's letter in Seen(): 0 is A, 5 is F.
constexpr uint8_t kColours[6][3] = {{230, 30, 30},  {30, 230, 30},  {30, 30, 230},
                                    {230, 230, 30}, {30, 230, 230}, {230, 30, 230}};

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(y * kWidth + x) * 3 + c] = kColours[(y / kBlock) * kAcross + x / kBlock][c];
  return rgb;
}

// A little-endian TIFF header and a first directory holding only the orientation.
std::string ExifBlock(uint16_t orientation) {
  // The length is given because the text holds zero bytes; without it the string would end at the
  // first one.
  std::string block("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
  block += static_cast<char>(orientation);
  // The value is a 16-bit number in a four-byte field: one zero for its high byte, two to fill the
  // field, and four for the offset that says no further directory follows.
  return block + std::string(7, '\0');
}

// XMP may carry a property as an attribute or as an element of its own. The attribute form here
// has spaces around the equals sign and single quotes, so the reader has to accept those too.
std::string Xmp(int orientation, bool element) {
  const std::string value = std::to_string(orientation);
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
         "rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"" +
         (element ? "><tiff:Orientation>" + value + "</tiff:Orientation></rdf:Description>"
                  : " tiff:Orientation = '" + value + "'/>") +
         "</rdf:RDF></x:xmpmeta>";
}

enum class TFormat { Png, Tiff, Jpeg };

// The picture in the format, with an EXIF (or TIFF tag) orientation and an XMP packet, each
// left out when empty.
void Write(TFormat format, const fs::path& path, int exif, const std::string& xmp) {
  const std::vector<uint8_t> rgb = Picture();
  if (format == TFormat::Jpeg) {
    const std::vector<uint8_t> jpeg =
        EncodeJpeg(rgb.data(), kWidth, kHeight, TJpegPixelOrder::RGB, [] {
          // A high quality keeps the block colours close enough to the originals for Seen() to
          // tell them apart.
          TTileEncoding encoding;
          encoding.Quality = 95;
          return encoding;
        }());
    // A JPEG segment's length is big-endian and counts its own two bytes but not the marker. The
    // EXIF payload is 6 + 26 = 32 bytes, so the length written is 34. A payload over 65,533 bytes
    // would not fit.
    const auto app1 = [](const std::string& payload) {
      const std::size_t length = payload.size() + 2;
      return std::string("\xFF\xE1") + static_cast<char>(length >> 8) +
             static_cast<char>(length & 0xFF) + payload;
    };
    std::string segments;
    if (exif != 0) segments += app1(std::string("Exif\0\0", 6) + ExifBlock(exif));
    // The 29 bytes include the zero that ends the XMP signature, hence the explicit length.
    if (!xmp.empty()) segments += app1(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp);
    // The segments go straight after the two-byte start-of-image marker, ahead of everything the
    // encoder wrote.
    test::WriteBytes(path, std::string(jpeg.begin(), jpeg.begin() + 2) + segments +
                               std::string(jpeg.begin() + 2, jpeg.end()));
  } else if (format == TFormat::Tiff) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With 0 the tag is not written at all, which is different from a stored orientation of 1.
    if (exif != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, exif);
    if (!xmp.empty())
      TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
    for (uint32_t y = 0; y < kHeight; ++y)
      TIFFWriteScanline(tiff, const_cast<uint8_t*>(rgb.data() + y * kWidth * 3), y, 0);
    TIFFClose(tiff);
  } else {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    spng_set_png_file(context, file);
    spng_ihdr header{kWidth, kHeight, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
    spng_set_ihdr(context, &header);
    // The chunk structs carry only pointers, so this block and the text below live in the outer
    // scope until the image is encoded.
    std::string block = ExifBlock(exif);
    spng_exif chunk{block.size(), block.data()};
    if (exif != 0) spng_set_exif(context, &chunk);
    std::string text = xmp;
    spng_text itxt{
        "XML:com.adobe.xmp",  SPNG_ITXT, text.size(), text.data(), 0, 0, const_cast<char*>(""),
        const_cast<char*>("")};
    if (!xmp.empty()) spng_set_text(context, &itxt, 1);
    spng_encode_image(context, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    // The context goes before the file it writes to; a FILE handed to the library remains the
    // caller's to close.
    spng_ctx_free(context);
    std::fclose(file);
  }
}

// The blocks as the reader shows them, by name ("AB/CD/EF" for the picture as stored).
std::string Seen(const fs::path& path) {
  // Goes through the same steps as a real read: check, open, then every line in turn. A refusal
  // comes back as text with the host's messages, so a failed comparison shows the reason.
  test::FakeHost host;
  TVorel vorel;
  TInputPolicy policy;
  policy.AnyFormat = true;
  if (!CheckInputFile(vorel, path.string(), host, host, policy) ||
      !OpenInFile(vorel, path.string(), host))
    return "refused: " + ::testing::PrintToString(host.messages);
  std::string blocks;
  // Lines come in order: every one is read, the middle one of each block looked at.
  for (uint32_t y = 0; y < vorel.Height; ++y) {
    if (ReadInLine(vorel, y) != vorel.Width * 3) return "line missing";
    if (y % kBlock != kBlock / 2) continue;
    if (!blocks.empty()) blocks += '/';
    for (uint32_t x = kBlock / 2; x < vorel.Width; x += kBlock) {
      const uint8_t* pixel = vorel.InBuffer.get() + x * 3;
      // The nearest colour has the smallest sum of channel differences. That sum is at most 3 ×
      // 255 = 765, far below the starting value, so the first colour is always taken as a
      // candidate.
      int nearest = 0, best = 1 << 30;
      for (int k = 0; k < 6; ++k) {
        int distance = 0;
        for (int c = 0; c < 3; ++c) distance += std::abs(pixel[c] - kColours[k][c]);
        if (distance < best) best = distance, nearest = k;
      }
      blocks += static_cast<char>('A' + nearest);
    }
  }
  CloseInFile(vorel);
  return blocks;
}

// Indexed by the orientation value, with 0 unused. Values 1 to 4 keep two blocks across; 5 to 8
// swap the sides and show three. For 6, a quarter turn clockwise, the stored left column A, C, E
// becomes the top row read from the bottom up: ECA.
const char* const kSeen[9] = {"",        "AB/CD/EF", "BA/DC/FE", "FE/DC/BA", "EF/CD/AB",
                              "ACE/BDF", "ECA/FDB",  "FDB/ECA",  "BDF/ACE"};

TEST(Orientation, EachOfTheEightIsShownUprightInEveryFormat) {
  InstallTiffHandlers();
  test::TempDir dir;
  const struct {
    const char* name;
    TFormat format;
  } formats[] = {{"png", TFormat::Png}, {"tif", TFormat::Tiff}, {"jpg", TFormat::Jpeg}};
  for (const auto& f : formats)
    for (int orientation = 1; orientation <= 8; ++orientation) {
      // One path per format, written anew for each orientation, so every read must reflect the
      // file as it is now.
      const fs::path path = dir.path() / (std::string("picture.") + f.name);
      Write(f.format, path, orientation, "");
      EXPECT_EQ(Seen(path), kSeen[orientation]) << f.name << " orientation " << orientation;
    }
}

// XMP speaks only where the file's own orientation is silent.
TEST(Orientation, XmpTellsOnlyWhereNothingElseDoes) {
  InstallTiffHandlers();
  test::TempDir dir;
  for (const auto& [name, format] :
       {std::pair{"png", TFormat::Png}, std::pair{"tif", TFormat::Tiff},
        std::pair{"jpg", TFormat::Jpeg}}) {
    const fs::path path = dir.path() / (std::string("picture.") + name);
    // An orientation of 0 leaves the format's own tag out, so XMP is the only source.
    Write(format, path, 0, Xmp(6, false));
    EXPECT_EQ(Seen(path), kSeen[6]) << name << " attribute";
    Write(format, path, 0, Xmp(8, true));
    EXPECT_EQ(Seen(path), kSeen[8]) << name << " element";
    // A stored 1 is a statement that the picture is upright, not silence, so the 6 in the XMP must
    // lose.
    Write(format, path, 1, Xmp(6, false));
    EXPECT_EQ(Seen(path), kSeen[1]) << name << " under an orientation of 1";
  }
}

// A turned picture is held whole: one that would take more than the cap is refused at once.
TEST(Orientation, ATurnedPictureIsHeldOnlyWithinTheCap) {
  InstallTiffHandlers();
  test::TempDir dir;
  const fs::path tif = dir.path() / "big.tif";
  const fs::path png = dir.path() / "big.png";
  {  // 20,000 × 20,000, deflated: the header claims what no strip need hold.
    TIFF* tiff = TIFFOpen(tif.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 20000);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 20000);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // All rows share one strip, so the single raw strip written below is the only one the
    // directory has to list.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 20000);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, 8);
    const uint8_t byte = 0;
    // The raw call stores the byte as it is, without compressing. It is no valid deflate stream,
    // so the refusal has to come from the header alone.
    TIFFWriteRawStrip(tiff, 0, const_cast<uint8_t*>(&byte), 1);
    TIFFClose(tiff);
  }
  {  // The same size as a PNG header and its eXIf chunk, without image data.
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    std::FILE* file = std::fopen(png.c_str(), "wb");
    spng_set_png_file(context, file);
    spng_ihdr header{20000, 20000, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
    spng_set_ihdr(context, &header);
    // A half turn keeps the sides but needs the last line first, so it falls under the cap as
    // well.
    std::string block = ExifBlock(3);
    spng_exif chunk{block.size(), block.data()};
    spng_set_exif(context, &chunk);
    // Writes only the chunks that come before the image data, so no pixels have to be supplied.
    spng_encode_chunks(context);
    spng_ctx_free(context);
    // An empty IDAT chunk, its CRC that of the name alone: where the header's chunks end.
    std::fwrite("\0\0\0\0IDAT\x35\xAF\x06\x1E", 1, 12, file);
    std::fclose(file);
  }
  for (const fs::path& path : {tif, png}) {
    test::FakeHost host;
    TVorel vorel;
    TInputPolicy policy;
    policy.AnyFormat = true;
    EXPECT_FALSE(CheckInputFile(vorel, path.string(), host, host, policy)) << path;
    const std::string format = path.extension() == ".tif" ? "TIFF" : "PNG";
    // 20,000 × 20,000 × 3 bytes is 1,200,000,000, or 1144.4 MiB, shown rounded up. Comparing the
    // whole list also demands that this is the only message.
    EXPECT_EQ(host.messages, std::vector<std::string>{
                                 "Cannot read this " + format +
                                 ": it is turned by its orientation, so it must be held whole, "
                                 "which would take 1145 MiB of memory, more than the 1024 MiB "
                                 "allowed"});
  }
}

// A result of 0 means no orientation was found. Outside 1 to 8, unclosed, unquoted, under a longer
// name or after a closing tag, a value counts for nothing. The last case is well formed but starts
// only after the limit's worth of spaces, so it is not found.
TEST(XmpOrientation, ReadsOnlyAWellFormedValue) {
  const struct {
    std::string text;
    int value;
  } cases[] = {
      {"<tiff:Orientation>3</tiff:Orientation>", 3},
      {"tiff:Orientation=\"7\"", 7},
      {"<tiff:Orientation> 5 </tiff:Orientation>", 5},
      {"tiff:Orientation=\"9\"", 0},
      {"tiff:Orientation=\"6", 0},
      {"tiff:Orientation=6", 0},
      {"tiff:OrientationX=\"6\"", 0},
      {"<tiff:Orientation>", 0},
      {"tiff:Orientation", 0},
      {"</tiff:Orientation>4<", 0},
      {std::string(kXmpOrientationLimitBytes, ' ') + "tiff:Orientation=\"6\"", 0},
  };
  for (const auto& c : cases) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.text.data()),
                                         c.text.size());
    // The text is cut for the failure message, since the last case is longer than the search
    // limit.
    EXPECT_EQ(XmpOrientation(bytes).Value, c.value) << c.text.substr(0, 60);
  }
}

}  // namespace
}  // namespace ardentile
