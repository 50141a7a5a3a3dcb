// JPEG 2000 inputs: every kind of component openjpeg hands over comes out as the samples its
// encoder was given, tile by tile, and a header that claims more than it holds costs nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/CodecFixtures.h"
#include "tests/ReadBack.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

int32_t Pattern(uint32_t x, uint32_t y, uint32_t c, uint32_t precision, bool sgnd) {
  const int32_t range = int32_t{1} << precision;
  const int32_t v = static_cast<int32_t>((x * 37 + y * 101 + c * 1000 + x * y) % range);
  return sgnd ? v - range / 2 : v;
}

// The 8-bit value a sample must become: its place in its range, rounded.
int Expected8(int32_t v, uint32_t precision, bool sgnd) {
  const double top = std::ldexp(1.0, static_cast<int>(precision)) - 1;
  const double u = sgnd ? v + std::ldexp(1.0, static_cast<int>(precision) - 1) : v;
  return static_cast<int>(std::lround(u * 255 / top));
}

struct TKind {
  const char* name;
  test::TJp2Fixture fixture;
};

TEST(Jp2Reader, EveryKindComesOutAsTheSamplesWritten) {
  const auto kind = [](bool boxed, uint32_t components, uint32_t precision, uint32_t tile) {
    test::TJp2Fixture f;
    f.Boxed = boxed;
    f.Components = components;
    f.Precision = precision;
    f.Tile = tile;
    return f;
  };
  TKind kinds[] = {
      {"RGB in tiles", kind(true, 3, 8, 16)},
      {"grey codestream, one tile", kind(false, 1, 8, 0)},
      {"grey and alpha, 12 bits", kind(true, 2, 12, 16)},
      {"RGBA codestream, 16 bits, cut tiles", kind(false, 4, 16, 16)},
      {"signed RGB", kind(true, 3, 8, 0)},
      {"RGB of 5 bits", kind(true, 3, 5, 8)},
      {"untiled, in several bands", kind(false, 3, 8, 0)},
  };
  kinds[2].fixture.Alpha = true;
  kinds[3].fixture.Origin = 5;
  kinds[4].fixture.Signed = true;
  kinds[6].fixture.Height = 600;
  kinds[6].fixture.Origin = 7;
  test::TempDir dir;
  for (const TKind& k : kinds) {
    SCOPED_TRACE(k.name);
    const test::TJp2Fixture& f = k.fixture;
    const auto sample = [&](uint32_t x, uint32_t y, uint32_t c) {
      return Pattern(x, y, c, f.Precision, f.Signed);
    };
    const fs::path path = dir.path() / (f.Boxed ? "kind.jp2" : "kind.j2k");
    ASSERT_TRUE(test::WriteJp2(path, f, sample));
    const test::TReadBack back = test::ReadBack(path);
    ASSERT_TRUE(back.Accepted) << testing::PrintToString(back.Host.messages);
    ASSERT_EQ(back.Failure, "");
    ASSERT_EQ(back.Width, f.Width);
    ASSERT_EQ(back.Height, f.Height);
    const bool alpha = f.Components == 2 || f.Components == 4;
    const uint32_t colours = f.Components >= 3 ? 3 : 1;
    const int worst =
        test::WorstDifference(back, alpha ? 4 : 3, [&](uint32_t x, uint32_t y, uint32_t c) {
          const uint32_t component = c == 3 ? f.Components - 1 : colours == 1 ? 0 : c;
          return Expected8(sample(x, y, component), f.Precision, f.Signed);
        });
    // 12 bits go through 16 on their way to 8: one rounding more.
    EXPECT_LE(worst, f.Precision == 12 ? 1 : 0);
  }
}

// sYCC as a JP2 file says it, and a bare codestream whose chroma is subsampled, as
// openjpeg's own tools take it: both become the RGB the samples stand for.
// openjpeg's threads are those the reader is given: a file of one column of tiles has one
// decoder, which keeps that many while it is open.
TEST(Jp2Reader, TheDecoderTakesTheThreadsItIsGiven) {
  test::TJp2Fixture f;
  f.Height = 200;
  f.Tile = 64;
  test::TempDir dir;
  const fs::path path = dir.path() / "column.jp2";
  ASSERT_TRUE(test::WriteJp2(
      path, f, [](uint32_t x, uint32_t y, uint32_t c) { return Pattern(x, y, c, 8, false); }));
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    test::FakeHost host;
    TInputPolicy policy;
    policy.AnyFormat = true;
    TVorel vorel;
    ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, policy));
    vorel.Threads = threads;
    const std::size_t before = test::ThreadsNow();
    ASSERT_TRUE(OpenInFile(vorel, path.string(), host));
    ASSERT_EQ(ReadInLine(vorel, 0), vorel.LineSize);
    const std::size_t open = test::ThreadsNow();
    CloseInFile(vorel);
    if (threads == 1)
      EXPECT_EQ(open, before);
    else
      EXPECT_TRUE(open > before && open <= before + threads) << open << " from " << before;
  }
}

TEST(Jp2Reader, SyccBecomesRgb) {
  const auto rgb = [](uint32_t x, uint32_t y, uint32_t c) -> double {
    // Colours that change only every two pixels, so that subsampled chroma loses nothing.
    const uint32_t bx = x / 2, by = y / 2;
    return c == 0 ? 40 + bx * 9 : c == 1 ? 200 - by * 8 : 60 + (bx + by) * 4;
  };
  const auto ycc = [&](uint32_t x, uint32_t y, uint32_t c) {
    const double r = rgb(x, y, 0), g = rgb(x, y, 1), b = rgb(x, y, 2);
    const double v = c == 0   ? 0.299 * r + 0.587 * g + 0.114 * b
                     : c == 1 ? -0.168736 * r - 0.331264 * g + 0.5 * b + 128
                              : 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
    return static_cast<int32_t>(std::lround(v));
  };
  test::TempDir dir;
  for (const bool boxed : {true, false}) {
    SCOPED_TRACE(boxed ? "JP2, sYCC" : "codestream, subsampled");
    test::TJp2Fixture f;
    f.Boxed = boxed;
    f.Space = boxed ? OPJ_CLRSPC_SYCC : OPJ_CLRSPC_UNSPECIFIED;
    f.Chroma = 2;
    f.Tile = 16;
    const fs::path path = dir.path() / (boxed ? "ycc.jp2" : "ycc.j2k");
    ASSERT_TRUE(test::WriteJp2(path, f, ycc));
    const test::TReadBack back = test::ReadBack(path);
    ASSERT_TRUE(back.Accepted) << testing::PrintToString(back.Host.messages);
    ASSERT_EQ(back.Failure, "");
    EXPECT_LE(test::WorstDifference(
                  back, 3, [&](uint32_t x, uint32_t y, uint32_t c) { return rgb(x, y, c); }),
              2);
  }
}

TEST(Jp2Reader, AnEmbeddedProfileIsAppliedOrKeptForTheTiles) {
  test::TempDir dir;
  test::TJp2Fixture f;
  f.Space = OPJ_CLRSPC_SRGB;
  f.Profile = test::WideProfile();
  const auto red = [](uint32_t, uint32_t, uint32_t c) { return c == 0 ? 200 : 40; };
  const fs::path path = dir.path() / "wide.jp2";
  ASSERT_TRUE(test::WriteJp2(path, f, red));
  test::ExpectWideRedAppliedOrKept(path, f.Profile);
}

// A palette is applied as each tile or band is decoded, and the next is decoded from the
// stored component again.
TEST(Jp2Reader, APaletteGivesItsColoursInEveryTile) {
  test::TempDir dir;
  std::vector<uint8_t> palette;
  for (int i = 0; i < 256; ++i)
    palette.insert(palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 7)});
  for (const uint32_t tile : {0u, 16u}) {
    SCOPED_TRACE(tile);
    test::TJp2Fixture f;
    f.Components = 1;
    f.Space = OPJ_CLRSPC_SRGB;
    f.Palette = palette;
    f.Tile = tile;
    f.Height = 600;
    const auto index = [](uint32_t x, uint32_t y, uint32_t) {
      return static_cast<int32_t>((x * 5 + y * 3) % 256);
    };
    const fs::path path = dir.path() / "palette.jp2";
    ASSERT_TRUE(test::WriteJp2(path, f, index));
    const test::TReadBack back = test::ReadBack(path);
    ASSERT_TRUE(back.Accepted) << testing::PrintToString(back.Host.messages);
    ASSERT_EQ(back.Failure, "");
    EXPECT_EQ(test::WorstDifference(back, 3,
                                    [&](uint32_t x, uint32_t y, uint32_t c) {
                                      return palette[index(x, y, 0) * 3 + c];
                                    }),
              0);
  }
}

// A small grey codestream whose main header is made to claim another size and tile size,
// padded (unless `bare`) to the size that many tiles take at the least.
std::string Claiming(const fs::path& dir, uint32_t width, uint32_t height, uint32_t tile,
                     bool bare = false) {
  test::TJp2Fixture f;
  f.Boxed = false;
  f.Components = 1;
  f.Width = f.Height = f.Tile = 64;
  const fs::path path = dir / "small.j2k";
  if (!test::WriteJp2(path, f, [](uint32_t x, uint32_t y, uint32_t) { return (x ^ y) & 0xFF; }))
    return {};
  std::string bytes = test::ReadBytes(path);
  // The SIZ segment follows the codestream's first marker: Xsiz, Ysiz, then the tile's size.
  test::PutBig32(bytes, 8, width);
  test::PutBig32(bytes, 12, height);
  test::PutBig32(bytes, 24, tile);
  test::PutBig32(bytes, 28, tile);
  const std::size_t tiles = std::size_t{(width + tile - 1) / tile} * ((height + tile - 1) / tile);
  if (!bare && bytes.size() < tiles * 14) bytes.resize(tiles * 14, '\0');
  return bytes;
}

TEST(Jp2Reader, AHeaderClaimingAHugeImageIsRefusedWithTheFigure) {
  test::TempDir dir;
  struct TClaim {
    uint32_t width, height, tile;
    bool bare;
    const char* reason;
    const char* advice = "";
  } claims[] = {
      {1000000, 3000, 2048, false,
       "a row of its tiles must be decoded at once, which would take 1986 MiB of memory, more "
       "than the 1024 MiB allowed"},
      {20000, 20000, 20000, false,
       "its codestream is not tiled, so openjpeg keeps the whole of it as it decodes each band, "
       "which would take",
       "allowed; encoded in tiles (opj_compress -t 1024,1024), it is read in the memory of a row "
       "of them"},
      // openjpeg would spend some KiB on each tile before it could be asked.
      {64, 64000, 16, true, "its header claims 16000 tiles, more than its "},
  };
  for (const TClaim& claim : claims) {
    SCOPED_TRACE(claim.reason);
    const fs::path path = dir.path() / "claim.j2k";
    test::WriteBytes(path, Claiming(dir.path(), claim.width, claim.height, claim.tile, claim.bare));
    const test::TReadBack back = test::ReadBack(path);
    EXPECT_FALSE(back.Accepted);
    ASSERT_EQ(back.Host.messages.size(), 1u);
    EXPECT_EQ(
        back.Host.messages[0].rfind(std::string("Cannot read this JPEG 2000: ") + claim.reason, 0),
        0u)
        << back.Host.messages[0];
    EXPECT_NE(back.Host.messages[0].find(claim.advice), std::string::npos);
  }
}

// 30000 × 30000 in tiles of 1024 is within the budget, but the file holds one small tile: the
// memory taken is that of what it holds, and the lines past it fail with their reason.
TEST(Jp2Reader, AHeaderClaimingMoreThanTheFileHoldsTakesOnlyWhatItHolds) {
  test::TempDir dir;
  const fs::path path = dir.path() / "claims.j2k";
  test::WriteBytes(path, Claiming(dir.path(), 30000, 30000, 1024));
  ASSERT_LT(fs::file_size(path), 16000u);
  const test::ChildRun run = test::RunInChild([&] {
    test::FakeHost host;
    TVorel vorel;
    TInputPolicy policy;
    policy.AnyFormat = true;
    if (!CheckInputFile(vorel, path.string(), host, host, policy) || vorel.Width != 30000 ||
        !OpenInFile(vorel, path.string(), host))
      return false;
    bool failed = false;
    for (uint32_t line = 0; line < 30000 && !failed; line += 1024)
      failed = ReadInLine(vorel, line) == 0 && !vorel.ReadFailure.empty();
    CloseInFile(vorel);
    return failed || !host.warnings.empty();
  });
  EXPECT_TRUE(run.passed);
  EXPECT_GE(run.peakMiB, 0);
  EXPECT_LT(run.peakMiB, 256);
}

TEST(Jp2Reader, AFileCutShortIsRefusedOrToldOf) {
  test::TempDir dir;
  test::TJp2Fixture f;
  f.Width = f.Height = 64;
  f.Tile = 32;
  const fs::path whole = dir.path() / "whole.jp2";
  ASSERT_TRUE(test::WriteJp2(whole, f, [](uint32_t x, uint32_t y, uint32_t c) {
    return static_cast<int32_t>((x * 7919 + y * 104729 + c * 31) >> 3 & 0xFF);
  }));
  const std::string bytes = test::ReadBytes(whole);
  for (const std::size_t keep : {std::size_t{60}, bytes.size() / 2, bytes.size() - 10}) {
    SCOPED_TRACE(keep);
    const fs::path cut = dir.path() / "cut.jp2";
    test::WriteBytes(cut, bytes.substr(0, keep));
    const test::TReadBack back = test::ReadBack(cut);
    if (!back.Accepted) {
      ASSERT_EQ(back.Host.messages.size(), 1u);
      EXPECT_EQ(back.Host.messages[0].rfind("Cannot read this JPEG 2000: ", 0), 0u);
      continue;
    }
    // What openjpeg goes on past is told of; what it stops at fails the line, with a reason.
    EXPECT_TRUE(!back.Failure.empty() || !back.Host.warnings.empty());
  }
}

}  // namespace
}  // namespace ardentile
