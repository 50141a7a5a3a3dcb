// The command line's TIFF reader on the kinds beyond 8 and 16-bit unsigned samples: 1, 2 and
// 4 bits (bilevel scans in G3 and G4 among them, min-is-white and palettes too), signed,
// 32-bit and floating-point samples, written here with libtiff and recompressed by tiffcp.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "source/InputCheck.h"
#include "source/PixelConversion.h"
#include "source/VorelManager.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// Odd sizes, so that packed rows end inside a byte and tiles stop inside the image.
constexpr uint32_t kWidth = 37;
// With 4 rows a strip, 21 rows make five full strips and one of a single row. Tiles of 16 by 16
// cover the 37 by 21 image with 3 across and 2 down, so the right and bottom ones are only partly
// used.
constexpr uint32_t kHeight = 21;

using TValue = std::function<double(uint32_t x, uint32_t y, int c)>;

struct TStored {
  // The defaults let a row of a table stop after the photometric value, so plain grey kinds need
  // only three entries. Leaving out low and high means WriteTiff sets neither tag.
  TStored(uint16_t bits, uint16_t sampleFormat, uint16_t photometric, uint16_t samples = 1,
          std::optional<double> low = {}, std::optional<double> high = {},
          uint16_t planar = PLANARCONFIG_CONTIG)
      : bits(bits),
        sampleFormat(sampleFormat),
        photometric(photometric),
        samples(samples),
        low(low),
        high(high),
        planar(planar) {}
  uint16_t bits;
  uint16_t sampleFormat;
  uint16_t photometric;
  uint16_t samples;
  std::optional<double> low, high;  // SMinSampleValue and SMaxSampleValue
  uint16_t planar;
};

// Stores one sample of `bits` bits at sample index i of a row.
void Put(std::vector<uint8_t>& row, std::size_t i, const TStored& s, double v) {
  // Packed samples fill a byte from its high bits down. With 2 bits and i = 5, bit is 10, so the
  // sample lands in byte 1, shifted left by 8 - 2 - 2 = 4. The value is ORed in, so the row must
  // start as zeros and v must fit in the sample's bits.
  if (s.bits < 8) {
    const std::size_t bit = i * s.bits;
    row[bit / 8] |= static_cast<uint8_t>(static_cast<unsigned>(v) << (8 - s.bits - bit % 8));
    return;
  }
  uint8_t* at = row.data() + i * (s.bits / 8);
  // The generic lambda copies as many bytes as the type cast to, so each cast below must match
  // s.bits. memcpy is used because row is a byte buffer, not an array of the sample's type. A
  // width with no branch, such as 12 bits or a 16-bit float, writes nothing and leaves the zeros.
  const auto copy = [&](auto typed) { std::memcpy(at, &typed, sizeof typed); };
  if (s.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    if (s.bits == 32) copy(static_cast<float>(v));
    if (s.bits == 64) copy(v);
  } else if (s.sampleFormat == SAMPLEFORMAT_INT) {
    if (s.bits == 8) copy(static_cast<int8_t>(v));
    if (s.bits == 16) copy(static_cast<int16_t>(v));
    if (s.bits == 32) copy(static_cast<int32_t>(v));
  } else {
    if (s.bits == 8) copy(static_cast<uint8_t>(v));
    if (s.bits == 16) copy(static_cast<uint16_t>(v));
    if (s.bits == 32) copy(static_cast<uint32_t>(v));
  }
}

// A palette of 16-bit entries that differ in every channel.
std::vector<uint16_t> PaletteChannel(uint16_t bits, int c) {
  // A TIFF colour map has one entry for each possible index, 4 for 2 bits and 16 for 4 bits. Index
  // 1 gives 4099, 24099 and 44099 in the three channels, so a swapped channel or a wrong index
  // shows up.
  std::vector<uint16_t> channel(std::size_t{1} << bits);
  for (std::size_t i = 0; i < channel.size(); ++i)
    channel[i] = static_cast<uint16_t>((i * 4099 + static_cast<std::size_t>(c) * 20000) % 65536);
  return channel;
}

// Writes one uncompressed image in strips, taking each sample from value(x, y, channel). Failures
// are thrown, since a helper that is not the test body cannot end the test with an ASSERT. Kinds
// that need tiles or compression get them afterwards from tiffcp.
void WriteTiff(const fs::path& path, const TStored& s, const TValue& value) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path.string());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, s.planar);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
  // TIFFSetField is variadic and cannot convert its arguments, so the optional is unwrapped to the
  // plain double that libtiff expects for this tag.
  if (s.low) TIFFSetField(tiff, TIFFTAG_SMINSAMPLEVALUE, *s.low);
  if (s.high) TIFFSetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, *s.high);
  // The colour map comes after BitsPerSample because libtiff works out from that tag how many
  // entries to copy from each array.
  if (s.photometric == PHOTOMETRIC_PALETTE) {
    auto r = PaletteChannel(s.bits, 0), g = PaletteChannel(s.bits, 1),
         b = PaletteChannel(s.bits, 2);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  // Separate planes are written one after another, each row holding one sample a pixel. Otherwise
  // there is a single pass whose rows hold the samples of each pixel side by side.
  const bool separate = s.planar == PLANARCONFIG_SEPARATE;
  const int rowSamples = separate ? 1 : s.samples;
  for (int plane = 0; plane < (separate ? s.samples : 1); ++plane)
    for (uint32_t y = 0; y < kHeight; ++y) {
      // The size is rounded up to whole bytes: 37 one-bit samples need (37 + 7) / 8 = 5 bytes. A
      // new zeroed vector for each row is what Put's OR relies on. Below, either c or plane is 0,
      // so c + plane is the channel in both layouts.
      std::vector<uint8_t> row((std::size_t{kWidth} * rowSamples * s.bits + 7) / 8);
      for (uint32_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < rowSamples; ++c)
          Put(row, std::size_t{x} * rowSamples + static_cast<std::size_t>(c), s,
              value(x, y, c + plane));
      if (TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(plane)) != 1)
        throw std::runtime_error("cannot write");
    }
  TIFFClose(tiff);
}

// Turns a fraction of the full range into 8 bits. Values outside 0 to 1 are clipped before
// scaling, so -0.1 gives 0 and 1.4 gives 255; halves round up, so 0.5 (127.5) gives 128.
uint8_t Round8(double fraction) {
  return static_cast<uint8_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255));
}

// One row of the table: how the samples are stored, what they are, and what the reader must make
// of them. The expected colour is worked out apart from the reader, from the same x and y as the
// stored value.
struct TKind {
  const char* name;
  TStored stored;
  TValue value;
  // The 8-bit red, green, blue the pixel must show.
  std::function<test::Rgb(uint32_t x, uint32_t y)> expected;
  // Null means the file is read just as WriteTiff left it, so those kinds run without tiffcp
  // installed.
  const char* tiffcp = nullptr;  // options that rewrite the file, as "-c g4"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TKind.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TKind& kind, std::ostream* out) {
  *out << kind.name;
}

test::Rgb Grey(uint8_t v) {
  return {v, v, v};
}

// Pixels that change within a byte of packed samples and from row to row.
double Bit(uint32_t x, uint32_t y) {
  // Row 0 repeats 1001001 and row 1 repeats 0100110. The period of 7 does not divide 8, so
  // neighbouring bytes differ and a shift by a bit or a row is noticed.
  return (x * 5 + y * 3) % 7 < 3 ? 1 : 0;
}
// The result stays within 0 to levels - 1, as Put needs. Each row starts two levels further on
// than the one above.
double Level(uint32_t x, uint32_t y, unsigned levels) {
  return (x + y * 2) % levels;
}
// The stored entries have 16 bits; To8Bits from the program narrows them, so the expectation
// follows the program's own rounding.
test::Rgb PaletteColour(uint16_t bits, unsigned index) {
  return {To8Bits(PaletteChannel(bits, 0)[index]), To8Bits(PaletteChannel(bits, 1)[index]),
          To8Bits(PaletteChannel(bits, 2)[index])};
}
// A float image that leaves 0 to 1 at its edges: clipped there.
double Ramp(uint32_t x, uint32_t y, int c) {
  // Channel 0 runs from -0.1 at the top left to about 1.43 at the bottom right, and each further
  // channel lies 0.1 higher. Both clipped ends and the range between are thus covered.
  return (x + y * 0.5 + c * 3.0) / 30.0 - 0.1;
}

// Each entry gives the storage, the stored value, the expected colour and perhaps tiffcp options.
// Min-is-white kinds expect the inverse of the stored bit. Grey of 2 and 4 bits is scaled by 85
// and 17, so that the highest levels, 3 and 15, both become 255. Where low and high are given,
// they map to 0 and 255: with -500 and 1500, a stored 600 is 1100 / 2000 of the range and shows as
// 140, while -800 and 2160 are clipped.
const TKind kKinds[] = {
    {"BilevelMinIsBlack",
     {1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
     [](uint32_t x, uint32_t y, int) { return Bit(x, y); },
     [](uint32_t x, uint32_t y) { return Grey(Bit(x, y) ? 255 : 0); }},
    {"BilevelMinIsWhiteG4",
     {1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE},
     [](uint32_t x, uint32_t y, int) { return Bit(x, y); },
     [](uint32_t x, uint32_t y) { return Grey(Bit(x, y) ? 0 : 255); },
     "-c g4"},
    {"BilevelMinIsWhiteG3TwoDimensionsOneStrip",
     {1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE},
     [](uint32_t x, uint32_t y, int) { return Bit(x, y); },
     [](uint32_t x, uint32_t y) { return Grey(Bit(x, y) ? 0 : 255); },
     "-c g3:2d -r 1000"},
    {"BilevelTiledG4",
     {1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE},
     [](uint32_t x, uint32_t y, int) { return Bit(x, y); },
     [](uint32_t x, uint32_t y) { return Grey(Bit(x, y) ? 0 : 255); },
     "-c g4 -t -w 16 -l 16"},
    {"TwoBitGrey",
     {2, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
     [](uint32_t x, uint32_t y, int) { return Level(x, y, 4); },
     [](uint32_t x, uint32_t y) { return Grey(static_cast<uint8_t>(Level(x, y, 4) * 85)); }},
    {"FourBitGreyTiledLzw",
     {4, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
     [](uint32_t x, uint32_t y, int) { return Level(x, y, 16); },
     [](uint32_t x, uint32_t y) { return Grey(static_cast<uint8_t>(Level(x, y, 16) * 17)); },
     "-c lzw -t -w 16 -l 16"},
    {"FourBitRgbSeparatePlanes",
     {4, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 3, {}, {}, PLANARCONFIG_SEPARATE},
     [](uint32_t x, uint32_t y, int c) { return Level(x + c * 5, y, 16); },
     [](uint32_t x, uint32_t y) {
       // Each plane is the same pattern moved by 5 pixels, so planes read in the wrong order show.
       // At x = 10, y = 2 the levels are 14, 3 and 8, giving 238, 51 and 136.
       const auto v = [&](int c) { return static_cast<uint8_t>(Level(x + c * 5, y, 16) * 17); };
       return test::Rgb{v(0), v(1), v(2)};
     }},
    {"TwoBitPalette",
     {2, SAMPLEFORMAT_UINT, PHOTOMETRIC_PALETTE},
     [](uint32_t x, uint32_t y, int) { return Level(x, y, 4); },
     [](uint32_t x, uint32_t y) {
       // The stored sample is an index, so the expected colour is looked up in the same palette
       // that WriteTiff stored.
       return PaletteColour(2, static_cast<unsigned>(Level(x, y, 4)));
     }},
    {"FourBitPaletteDeflate",
     {4, SAMPLEFORMAT_UINT, PHOTOMETRIC_PALETTE},
     [](uint32_t x, uint32_t y, int) { return Level(x, y, 16); },
     [](uint32_t x, uint32_t y) {
       return PaletteColour(4, static_cast<unsigned>(Level(x, y, 16)));
     },
     "-c zip"},
    {"SignedEightBitGrey",
     {8, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK},
     [](uint32_t x, uint32_t y, int) { return x * 7.0 + y - 128; },
     [](uint32_t x, uint32_t y) { return Grey(static_cast<uint8_t>(x * 7 + y)); }},
    {"SignedSixteenBitRgbLzwPredictor",
     {16, SAMPLEFORMAT_INT, PHOTOMETRIC_RGB, 3},
     [](uint32_t x, uint32_t y, int c) { return x * 900.0 - y * 700.0 + c * 3000 - 16000; },
     [](uint32_t x, uint32_t y) {
       // Without low and high, the signed range is moved up by 32768 and divided by 65535. At the
       // first pixel, channel 0 stores -16000, which becomes 16768 / 65535 and shows as 65.
       const auto v = [&](int c) {
         return Round8((x * 900.0 - y * 700.0 + c * 3000 - 16000 + 32768) / 65535);
       };
       return test::Rgb{v(0), v(1), v(2)};
     },
     "-c lzw:2"},
    {"SignedThirtyTwoBitBySMinSMax",
     {32, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, 1, -500, 1500},
     [](uint32_t x, uint32_t y, int) { return x * 60.0 - y * 40.0; },
     [](uint32_t x, uint32_t y) { return Grey(Round8((x * 60.0 - y * 40.0 + 500) / 2000)); }},
    {"UnsignedThirtyTwoBitFullRange",
     {32, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
     [](uint32_t x, uint32_t y, int) { return (x * 37 + y) * 3000000.0; },
     [](uint32_t x, uint32_t y) { return Grey(Round8((x * 37 + y) * 3000000.0 / 4294967295.0)); }},
    {"FloatRgbZeroToOne",
     {32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, 3},
     [](uint32_t x, uint32_t y, int c) { return Ramp(x, y, c); },
     [](uint32_t x, uint32_t y) {
       // Floats without low and high are taken as 0 to 1. At x = 33, y = 0 the channels are about
       // 1.0, 1.1 and 1.2, and all three show 255.
       return test::Rgb{Round8(Ramp(x, y, 0)), Round8(Ramp(x, y, 1)), Round8(Ramp(x, y, 2))};
     }},
    {"FloatElevationBySMinSMaxFloatPredictor",
     {32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK, 1, 100, 2100},
     [](uint32_t x, uint32_t y, int) { return 100 + x * 50.5 + y * 3.25; },
     [](uint32_t x, uint32_t y) { return Grey(Round8((x * 50.5 + y * 3.25) / 2000)); },
     "-c zip:3"},
    {"DoubleMinIsWhite",
     {64, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISWHITE},
     [](uint32_t x, uint32_t y, int) { return Ramp(x, y, 0); },
     [](uint32_t x, uint32_t y) {
       // Inversion comes after clipping and rounding: -0.1 is clipped to 0 and shows as white,
       // 255.
       return Grey(static_cast<uint8_t>(255 - Round8(Ramp(x, y, 0))));
     }},
};

// GoogleTest builds a new fixture for each kind, so the host starts without messages and the final
// check sees only what this kind caused.
class TiffKindsOfTheCommandLine : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override { InstallTiffHandlers(); }
  test::TempDir dir;
  test::FakeHost host;
};

// Writes the kind, has tiffcp rewrite it if asked, then takes the reader through its order of
// calls: CheckInputFile, OpenInFile, ReadInLine for each row from the top, CloseInFile. Every
// pixel is compared with the kind's own expectation.
TEST_P(TiffKindsOfTheCommandLine, EveryPixelIsTheRulesValue) {
  const TKind& kind = GetParam();
  fs::path path = dir.path() / "made.tif";
  WriteTiff(path, kind.stored, kind.value);
  if (kind.tiffcp != nullptr) {
    // The shell's command -v returns 0 only if tiffcp can be found. A missing tool skips the kind
    // instead of failing it; kinds without options never get here.
    if (std::system("command -v tiffcp >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tiffcp is not installed (Debian: libtiff-tools)";
    const fs::path rewritten = dir.path() / "rewritten.tif";
    // The options go in unquoted so that the shell splits them into separate arguments. The tool's
    // output is discarded, so a failure reports the command line to run by hand.
    const std::string command = std::string("tiffcp ") + kind.tiffcp + " " + path.string() + " " +
                                rewritten.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    path = rewritten;
  }
  TVorel vorel;
  TInputPolicy policy;
  policy.AnyFormat = true;
  // On success this has already filled in the width and height, which are compared before the file
  // is opened for reading.
  ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, policy))
      << ::testing::PrintToString(host.messages);
  ASSERT_EQ(vorel.Width, kWidth);
  ASSERT_EQ(vorel.Height, kHeight);
  ASSERT_TRUE(OpenInFile(vorel, path.string(), host)) << ::testing::PrintToString(host.messages);
  for (uint32_t y = 0; y < kHeight; ++y) {
    // A line is 37 * 3 = 111 bytes whatever the kind, as grey, bilevel and palette images also
    // arrive as red, green and blue.
    ASSERT_EQ(ReadInLine(vorel, y), int64_t{kWidth} * 3) << "line " << y;
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* got = vorel.InBuffer.get() + x * 3;
      const test::Rgb want = kind.expected(x, y);
      // Floating point goes through 16 bits: a value halfway between two steps may round
      // either way.
      const int slack =
          kind.stored.sampleFormat == SAMPLEFORMAT_UINT && kind.stored.bits < 32 ? 0 : 1;
      // A slack of 0 demands the exact value, which holds for unsigned samples below 32 bits,
      // palettes included.
      ASSERT_NEAR(got[0], want.r, slack) << x << "," << y;
      ASSERT_NEAR(got[1], want.g, slack) << x << "," << y;
      ASSERT_NEAR(got[2], want.b, slack) << x << "," << y;
    }
  }
  CloseInFile(vorel);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(host.messages.empty()) << host.messages.front();
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiffKindsOfTheCommandLine, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<TKind>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs each name to be unique, so new kinds must be named accordingly.
                           return info.param.name;
                         });

// The refusal must come from CheckInputFile, before the file is opened for reading.
TEST(TiffKindsRefused, ThoseStillNotReadAreRefusedWithTheReason) {
  InstallTiffHandlers();
  test::TempDir dir;
  const struct {
    TStored stored;
    const char* why;
  } cases[] = {
      {{12, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
       "its samples are 12-bit integers, which are not read"},
      {{16, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, 3},
       "its samples are 16-bit floating point, which are not read"},
      {{16, SAMPLEFORMAT_COMPLEXINT, PHOTOMETRIC_MINISBLACK},
       "its samples are neither integers nor floating point"},
      {{32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_SEPARATED, 4},
       "its ink or L*a*b* samples are not 8 or 16-bit unsigned integers"},
      {{8, SAMPLEFORMAT_INT, PHOTOMETRIC_PALETTE},
       "its palette indices are not unsigned integers of 16 bits at most"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.path() / "refused.tif";
    // The samples are all zero because only the tags matter here. Put has no branch for 12-bit
    // integers or 16-bit floats, and its zeroed rows are then already right.
    WriteTiff(path, c.stored, [](uint32_t, uint32_t, int) { return 0.0; });
    test::FakeHost host;
    TVorel vorel;
    TInputPolicy policy;
    policy.AnyFormat = true;
    EXPECT_FALSE(CheckInputFile(vorel, path.string(), host, host, policy)) << c.why;
    // Comparing the whole list also demands that the refusal is reported once, with nothing beside
    // it.
    EXPECT_EQ(host.messages,
              std::vector<std::string>{std::string("Cannot read this TIFF: ") + c.why});
  }
}

}  // namespace
}  // namespace ardentile

namespace ardentile {
namespace {

// The first pixel of page `page`; the host has the messages and the note.
std::optional<test::Rgb> FirstPixel(const fs::path& path, uint32_t page, test::FakeHost& host) {
  TVorel vorel;
  TInputPolicy policy;
  policy.AnyFormat = true;
  policy.Page = page;
  // The order matters: each call runs only if the one before it succeeded. An empty result
  // therefore means a refusal, a failed opening or a short first line, and the host holds what was
  // said.
  if (!CheckInputFile(vorel, path.string(), host, host, policy) ||
      !OpenInFile(vorel, path.string(), host) || ReadInLine(vorel, 0) != int64_t{kWidth} * 3)
    return std::nullopt;
  const uint8_t* p = vorel.InBuffer.get();
  // The three bytes are copied out before closing, as p points into the buffer that vorel owns.
  test::Rgb pixel{p[0], p[1], p[2]};
  CloseInFile(vorel);
  return pixel;
}

TEST(TiffPagesOfTheCommandLine, TheFirstPageComesWithANoteAndAnotherIsReadWhenAsked) {
  InstallTiffHandlers();
  if (std::system("command -v tiffcp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tiffcp is not installed (Debian: libtiff-tools)";
  test::TempDir dir;
  const fs::path grey = dir.path() / "grey.tif", rgb = dir.path() / "rgb.tif",
                 both = dir.path() / "both.tif";
  WriteTiff(grey, {8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
            [](uint32_t, uint32_t, int) { return 10.0; });
  // A second page that the window's own reader would take, were it the first.
  WriteTiff(rgb, {8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 3},
            [](uint32_t, uint32_t, int c) { return 200.0 + c; });
  // Given several inputs, tiffcp appends them to the last name in order, so page 1 is the grey
  // image and page 2 the RGB one.
  const std::string command =
      "tiffcp " + grey.string() + " " + rgb.string() + " " + both.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // A host for each reading keeps the note of the first from being taken for one of the second.
  test::FakeHost first, second, third;
  const auto firstPixel = FirstPixel(both, 1, first);
  ASSERT_TRUE(firstPixel);
  EXPECT_EQ(firstPixel->r, 10);
  EXPECT_EQ(first.warnings,
            std::vector<std::string>{"it has 2 pages; the first is read (--page N reads another)"});
  const auto secondPixel = FirstPixel(both, 2, second);
  ASSERT_TRUE(secondPixel);
  EXPECT_EQ(secondPixel->r, 200);
  // Blue differs from red by 2, which shows that page 2 is read as colour with its channels in
  // order.
  EXPECT_EQ(secondPixel->b, 202);
  EXPECT_TRUE(second.warnings.empty());
  EXPECT_FALSE(FirstPixel(both, 3, third));
  EXPECT_EQ(third.messages,
            std::vector<std::string>{"Cannot read this TIFF: it has 2 pages, no page 3"});
}

}  // namespace
}  // namespace ardentile

namespace ardentile {
namespace {

// An OME-TIFF as microscopes write them: 16-bit grey planes of 4 channels at 2 depths, depth
// first, each plane with a reduction in its sub-IFD. Channel c at depth z is 1000 × (4c + z + 1).
void WriteOmeTiff(const fs::path& path) {
  // The first directory carries the XML that describes all planes. The main chain holds 8
  // directories, as the reductions hang below their planes and do not count among them.
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path.string());
  const std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06"><Image ID="Image:0"><Pixels ID="Pixels:0" DimensionOrder="XYZCT" Type="uint16" SizeX="37" SizeY="21" SizeC="4" SizeZ="2" SizeT="1">)"
      R"(<TiffData IFD="0" PlaneCount="8"/></Pixels></Image></OME>)";
  for (uint32_t c = 0; c < 4; ++c)
    for (uint32_t z = 0; z < 2; ++z)
      for (const uint32_t scale : {1u, 2u}) {
        // Integer division makes the reduction 18 by 10. It has the same grey as its plane, so
        // only the size tells the two apart.
        const uint32_t width = kWidth / scale, height = kHeight / scale;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        if (scale == 1) {
          // The zero only holds the place. After a directory with this tag, libtiff writes the
          // next one as its sub-IFD and fills in the real offset, so the reduction must follow at
          // once.
          uint64_t reduction = 0;
          TIFFSetField(tiff, TIFFTAG_SUBIFD, 1, &reduction);
          if (c == 0 && z == 0) TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, xml.c_str());
        } else {
          TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        }
        // The largest value, channel index 3 at depth 1, is 14000 and fits in 16 bits. All eight
        // planes differ, so a wrong channel or depth is noticed.
        std::vector<uint16_t> row(width, static_cast<uint16_t>(1000 * (4 * c + z + 1)));
        for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
        // This ends the directory and starts an empty one, which is why all tags are set again on
        // each pass.
        TIFFWriteDirectory(tiff);
      }
  TIFFClose(tiff);
}

uint8_t Channel(uint32_t c) {
  // Takes the channel number as --channels counts it, from 1, at the first depth. Channel 2 is
  // 1000 * (4 * 1 + 1) = 5000 before narrowing.
  return To8Bits(static_cast<uint16_t>(1000 * (4 * (c - 1) + 1)));
}

TEST(OmeTiffOfTheCommandLine, ItsFirstThreeChannelsOrThoseAskedForAreRedGreenAndBlue) {
  InstallTiffHandlers();
  test::TempDir dir;
  const fs::path path = dir.path() / "cells.ome.tif";
  WriteOmeTiff(path);
  // Channels take red, green and blue in the order listed. Two leave blue at 0, a single one is
  // shown as grey, and a number past the fourth is refused. The note appears only when no list is
  // given.
  const struct {
    std::vector<uint32_t> channels;
    std::optional<test::Rgb> pixel;  // empty for a refusal
    std::vector<std::string> said;   // the note, or the refusal
  } cases[] = {
      {{},
       test::Rgb{Channel(1), Channel(2), Channel(3)},
       {"it has 4 channels; the first three are shown as red, green and blue (--channels LIST "
        "shows others)"}},
      {{4, 2, 1}, test::Rgb{Channel(4), Channel(2), Channel(1)}, {}},
      {{4, 1}, test::Rgb{Channel(4), Channel(1), 0}, {}},
      {{3}, test::Rgb{Channel(3), Channel(3), Channel(3)}, {}},
      {{2, 5}, std::nullopt, {"Cannot read this TIFF: it has 4 channels, no channel 5"}},
  };
  for (const auto& c : cases) {
    test::FakeHost host;
    TVorel vorel;
    TInputPolicy policy;
    policy.AnyFormat = true;
    policy.Channels = c.channels;
    const bool read = CheckInputFile(vorel, path.string(), host, host, policy);
    ASSERT_EQ(read, c.pixel.has_value()) << ::testing::PrintToString(host.messages);
    // A successful reading is judged by its warnings and a refusal by its messages; an empty list
    // means that nothing may be said.
    EXPECT_EQ(read ? host.warnings : host.messages, c.said);
    if (!read) continue;
    EXPECT_EQ(vorel.Width, kWidth);
    ASSERT_TRUE(OpenInFile(vorel, path.string(), host));
    for (uint32_t y = 0; y < kHeight; ++y) {
      ASSERT_EQ(ReadInLine(vorel, y), int64_t{kWidth} * 3);
      // The last pixel of a line, at bytes 108 to 110, is right only if the full width was filled,
      // which the 18 pixels of a reduction would not do.
      const uint8_t* last = vorel.InBuffer.get() + (kWidth - 1) * 3;
      ASSERT_EQ((std::vector<int>{last[0], last[1], last[2]}),
                (std::vector<int>{c.pixel->r, c.pixel->g, c.pixel->b}))
          << ::testing::PrintToString(c.channels) << " line " << y;
    }
    CloseInFile(vorel);
  }
  // --channels is for such files only.
  const fs::path plain = dir.path() / "plain.tif";
  WriteTiff(plain, {8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
            [](uint32_t, uint32_t, int) { return 1.0; });
  test::FakeHost host;
  TVorel vorel;
  TInputPolicy policy;
  policy.AnyFormat = true;
  policy.Channels = {1};
  EXPECT_FALSE(CheckInputFile(vorel, plain.string(), host, host, policy));
  EXPECT_EQ(host.messages, std::vector<std::string>{
                               "Cannot read this TIFF: it is no OME-TIFF of channels stored apart, "
                               "which --channels picks from"});

  // OME-XML that counts the three samples of an RGB directory as channels, leaving out their
  // SamplesPerPixel: the directory's own samples are the colour.
  const fs::path rgb = dir.path() / "rgb.ome.tif";
  WriteTiff(rgb, {8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 3},
            [](uint32_t, uint32_t, int c) { return 10.0 + c; });
  // WriteTiff sets no description, so the file is opened again for update. Rewriting the directory
  // adds the tag and leaves the pixel data in place.
  TIFF* tiff = TIFFOpen(rgb.c_str(), "r+");
  TIFFSetField(
      tiff, TIFFTAG_IMAGEDESCRIPTION,
      R"(<OME><Image><Pixels DimensionOrder="XYCZT" SizeC="3" SizeZ="1" SizeT="1"/></Image></OME>)");
  TIFFRewriteDirectory(tiff);
  TIFFClose(tiff);
  test::FakeHost rgbHost;
  const auto pixel = FirstPixel(rgb, 1, rgbHost);
  ASSERT_TRUE(pixel) << ::testing::PrintToString(rgbHost.messages);
  // Three different values show that the samples of the one directory were used, in order,
  // although the XML speaks of three channels.
  EXPECT_EQ((std::vector<int>{pixel->r, pixel->g, pixel->b}), (std::vector<int>{10, 11, 12}));
}

}  // namespace
}  // namespace ardentile

namespace ardentile {
namespace {

TEST(OmeTiffOfTheCommandLine, APageAskedForIsThatPlaneAlone) {
  InstallTiffHandlers();
  test::TempDir dir;
  const fs::path path = dir.path() / "cells.ome.tif";
  WriteOmeTiff(path);
  // Depth first: the fourth directory is channel 2 at the second depth.
  test::FakeHost host;
  const auto pixel = FirstPixel(path, 4, host);
  ASSERT_TRUE(pixel) << ::testing::PrintToString(host.messages);
  // The directories run channel 1 at both depths, then channel 2 at both. The fourth has c = 1 and
  // z = 1, so its value is 1000 * (4 + 1 + 1) = 6000, shown as grey.
  const uint8_t grey = To8Bits(1000 * (4 * 1 + 1 + 1));
  EXPECT_EQ((std::vector<int>{pixel->r, pixel->g, pixel->b}), (std::vector<int>{grey, grey, grey}));
  // Asking for a page replaces the choice of channels, so the note about the first three must not
  // appear.
  EXPECT_TRUE(host.warnings.empty());
}

}  // namespace
}  // namespace ardentile

namespace ardentile {
namespace {

// A few bytes that claim a million pixels a side: the header passes and the first line fails
// with libtiff's reason. Memory for the whole claim (125 GB and more) would end the test,
// under the address sanitizer at once.
TEST(TiffKindsRefused, ATinyFileClaimingAHugeImageFailsAtItsFirstLine) {
  InstallTiffHandlers();
  test::TempDir dir;
  const struct {
    uint16_t bits, sampleFormat, photometric, samples, compression;
    // The name of the libtiff function expected in the failure, which shows that the decoder
    // itself gave up.
    const char* why;
  } cases[] = {
      {1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_CCITTFAX4, "Fax4Decode"},
      {32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, 3, COMPRESSION_ADOBE_DEFLATE, "ZIPDecode"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.path() / "claim.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1000000);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1000000);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, c.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression);
    // One strip spans the whole image, so its decoded size is the full claim: 125 GB for the
    // bilevel case and 12 TB for three 32-bit floats a pixel.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1000000);
    uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The raw call stores these 16 bytes without passing them through the compressor, so the
    // decoder meets data that is no valid stream.
    TIFFWriteRawStrip(tiff, 0, bytes, sizeof bytes);
    TIFFClose(tiff);
    test::FakeHost host;
    TVorel vorel;
    TInputPolicy policy;
    policy.AnyFormat = true;
    ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, policy)) << c.why;
    ASSERT_TRUE(OpenInFile(vorel, path.string(), host)) << c.why;
    // A return of 0 marks the failed line, and the reason is left in ReadFailure instead of going
    // to the host.
    EXPECT_EQ(ReadInLine(vorel, 0), 0) << c.why;
    // Only the start of the text is compared, up to the function's name, since the rest is
    // libtiff's own wording.
    EXPECT_NE(vorel.ReadFailure.find(std::string("libtiff cannot decode its pixels (") + c.why),
              std::string::npos)
        << vorel.ReadFailure;
    CloseInFile(vorel);
  }
}

}  // namespace
}  // namespace ardentile
