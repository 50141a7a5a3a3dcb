/*
 * Tests the in-memory BGR image and its way to and from JPEG files. Images come from CreateRaster
 * or from a pattern built on it, are pasted into one another or encoded to a temporary file, and
 * are read back with LoadRaster. Much of the checking is about failure: which calls return false,
 * which throw a TFailure with an exact text, and whether the target image is then emptied or left
 * as it was.
 */
#include "raster/RasterImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "raster/JpegCodec.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The format name that both the loading and the saving error texts are expected to quote.
const std::string kJpegName = "Joint Photographic Experts Group Image";

// Every pixel different: blue from x, green from y, red from both.
RasterImage Pattern(int32_t width, int32_t height) {
  RasterImage image;
  // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return void.
  EXPECT_TRUE(CreateRaster(width, height, image));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Rows follow each other without padding: in a 7-pixel-wide image, pixel (2, 1) starts at
      // byte (7 + 2) * 3 = 27. The cast comes first so that the product is not computed in 32
      // bits.
      uint8_t* pixel = &image.Bits[(static_cast<std::size_t>(y) * width + x) * 3];
      pixel[0] = static_cast<uint8_t>(x * 255 / width);
      pixel[1] = static_cast<uint8_t>(y * 255 / height);
      pixel[2] = static_cast<uint8_t>(100 + (x + y) % 50);
    }
  }
  return image;
}

// The size is 5 * 3 * 3 = 45 bytes; rows of 15 bytes are not padded to a multiple of four.
// Releasing leaves an image that counts as invalid.
TEST(CreateRaster, GivesABlackValidImage) {
  RasterImage image;
  ASSERT_TRUE(CreateRaster(5, 3, image));
  EXPECT_TRUE(IsValidRaster(image));
  EXPECT_EQ(image.Format, TPixelFormat::BGR24);
  EXPECT_EQ(image.Size, 45);
  EXPECT_EQ(image.Bits, std::vector<uint8_t>(45, 0));
  ReleaseRaster(image);
  EXPECT_FALSE(IsValidRaster(image));
  EXPECT_EQ(image.Size, 0);
  EXPECT_TRUE(image.Bits.empty());
}

TEST(CreateRaster, LeavesTheImageEmptyForANullSize) {
  for (auto [width, height] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-2, 4}}) {
    // Starts from a valid picture to show that a refused size also clears what the image held
    // before.
    RasterImage image = Pattern(2, 2);
    EXPECT_FALSE(CreateRaster(width, height, image)) << width << " x " << height;
    EXPECT_FALSE(IsValidRaster(image));
    EXPECT_TRUE(image.Bits.empty());
    EXPECT_EQ(image.Width, 0);
    EXPECT_EQ(image.Format, TPixelFormat::None);
  }
}

// 40000 * 40000 * 3 is 4,800,000,000 bytes, more than 32 bits can count. Unlike a zero or negative
// size, which returns false, this one throws, and the text names the size and the format.
TEST(CreateRaster, ASizeBeyondItsBufferRaisesTheCreatingFailure) {
  RasterImage image;
  try {
    CreateRaster(40000, 40000, image);
    ADD_FAILURE() << "no failure";
  } catch (const TFailure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "Error while creating image data with params: Width=40000 Height=40000 "
              "Format=BGR24. Exception Message: Not enough memory for the picture");
  }
  EXPECT_FALSE(IsValidRaster(image));
}

// A 4x4 image needs 48 bytes. First Size is one short of the buffer, then Size is right again and
// the buffer is one short, so each mismatch is caught by itself.
TEST(IsValidRaster, RequiresTheSizeToMatchTheBuffer) {
  RasterImage image = Pattern(4, 4);
  image.Size = 47;
  EXPECT_FALSE(IsValidRaster(image));
  image.Size = 48;
  image.Bits.pop_back();
  EXPECT_FALSE(IsValidRaster(image));
}

// ---- Paste ----

struct TPasteCase {
  // X and Y are the corner in the source, DstX and DstY the corner in the destination. Both may be
  // negative, and the rectangle may be larger than either image.
  int32_t X, Y, Width, Height, DstX, DstY;
};

// gtest finds this by its name and argument type and uses it to show the parameter of a failed
// case; without it, the raw bytes would be printed.
void PrintTo(const TPasteCase& c, std::ostream* out) {
  *out << "(" << c.X << "," << c.Y << " " << c.Width << "x" << c.Height << " to " << c.DstX << ","
       << c.DstY << ")";
}

class PasteRasterTest : public ::testing::TestWithParam<TPasteCase> {};

// Each destination pixel either took the source pixel that the unclipped rectangle puts
// there, when that pixel exists, or kept its value.
TEST_P(PasteRasterTest, CopiesExactlyTheClippedRectangle) {
  const TPasteCase c = GetParam();
  const RasterImage source = Pattern(7, 5);
  RasterImage destination;
  ASSERT_TRUE(CreateRaster(9, 6, destination));
  // The value 7 occurs nowhere in the 7x5 pattern (blue is 0, 36, 72 and so on, green a multiple
  // of 51, red at least 100), so a copied byte can't be mistaken for a kept one.
  std::fill(destination.Bits.begin(), destination.Bits.end(), 7);
  const bool pasted = PasteRaster(source, c.X, c.Y, c.Width, c.Height, destination, c.DstX, c.DstY);
  bool anyCopied = false;
  for (int32_t y = 0; y < destination.Height; ++y) {
    for (int32_t x = 0; x < destination.Width; ++x) {
      // u and v are the place inside the unclipped rectangle, sx and sy the source pixel that
      // belongs there. With a source start of (-2, -1) and a target of (0, 0), destination pixel
      // (0, 0) would need source (-2, -1) and keeps its value, while pixel (2, 1) gets source (0,
      // 0).
      const int32_t u = x - c.DstX, v = y - c.DstY, sx = c.X + u, sy = c.Y + v;
      const bool copied = u >= 0 && u < c.Width && v >= 0 && v < c.Height && sx >= 0 &&
                          sx < source.Width && sy >= 0 && sy < source.Height;
      anyCopied |= copied;
      for (int channel = 0; channel < 3; ++channel) {
        const uint8_t expected =
            copied ? source.Bits[(static_cast<std::size_t>(sy) * source.Width + sx) * 3 + channel]
                   : 7;
        ASSERT_EQ(
            destination.Bits[(static_cast<std::size_t>(y) * destination.Width + x) * 3 + channel],
            expected)
            << "pixel " << x << "," << y;
      }
    }
  }
  // PasteRaster returns true exactly when at least one pixel was copied, so a rectangle clipped to
  // nothing gives false.
  EXPECT_EQ(pasted, anyCopied);
}

// The first five overlap at least partly. The fourth leaves just two pixels: source (3, 3) and (4,
// 3) land on (0, 0) and (1, 0). The last four copy nothing, and -7 with a width of 7 ends exactly
// at the left edge.
INSTANTIATE_TEST_SUITE_P(Rectangles, PasteRasterTest,
                         ::testing::Values(TPasteCase{0, 0, 7, 5, 1, 1},    // inside
                                           TPasteCase{0, 0, 7, 5, 4, 3},    // off right, bottom
                                           TPasteCase{-2, -1, 7, 5, 0, 0},  // source start < 0
                                           TPasteCase{1, 1, 4, 3, -2, -2},  // destination < 0
                                           TPasteCase{2, 1, 20, 20, 3, 2},  // too large
                                           TPasteCase{0, 0, 7, 5, 9, 0},    // beside it
                                           TPasteCase{0, 0, 7, 5, -7, 0},   // left of it
                                           TPasteCase{3, 2, 0, 3, 0, 0},    // no width
                                           TPasteCase{7, 0, 2, 2, 0, 0}));  // past source

// The two images have different row lengths, 768 and 1536 bytes, so a copy that used one length
// for both would put rows in the wrong place.
TEST(PasteRaster, FillsTheRightHalfOfTheTopRows) {
  RasterImage tile, mosaic;
  ASSERT_TRUE(CreateRaster(256, 100, tile));
  ASSERT_TRUE(CreateRaster(512, 200, mosaic));
  std::fill(tile.Bits.begin(), tile.Bits.end(), 200);
  std::fill(mosaic.Bits.begin(), mosaic.Bits.end(), 9);
  ASSERT_TRUE(PasteRaster(tile, 0, 0, 256, 100, mosaic, 256, 0));
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 512; ++x) {
      const uint8_t expected = (x >= 256 && y < 100) ? 200 : 9;
      ASSERT_EQ(mosaic.Bits[(static_cast<std::size_t>(y) * 512 + x) * 3], expected)
          << x << "," << y;
    }
  }
}

TEST(PasteRaster, RejectsInvalidImages) {
  RasterImage empty;
  RasterImage image = Pattern(4, 4);
  // A copy of the pixels, to show that a paste from an invalid source leaves the target alone.
  const auto before = image.Bits;
  EXPECT_FALSE(PasteRaster(empty, 0, 0, 4, 4, image, 0, 0));
  EXPECT_FALSE(PasteRaster(image, 0, 0, 4, 4, empty, 0, 0));
  EXPECT_EQ(image.Bits, before);
}

// ---- Save and load ----

class RasterFileTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (dir_.path() / name).string(); }
  // The image as the level builders write it: a JPEG file with the job's encoding.
  std::string SavedBytes(const RasterImage& image, const std::string& name) {
    // The pixels go in as BGR, the order in which the image holds them. The bytes are returned as
    // well as written, so that a test can cut them short or store them under another name.
    const std::vector<uint8_t> jpeg =
        EncodeJpeg(image.Bits.data(), image.Width, image.Height, TJpegPixelOrder::BGR, {});
    const std::string bytes(jpeg.begin(), jpeg.end());
    WriteBytes(PathOf(name), bytes);
    return bytes;
  }
  // gtest builds a new fixture for each test, so each has its own directory and the file names
  // can't collide.
  TempDir dir_;
};

// JPEG is lossy, so the test limits the mean error per byte to below 3. Neither 45 nor 31 is a
// multiple of the 8-pixel JPEG block, so the partly filled blocks at the edges are covered too.
TEST_F(RasterFileTest, RoundTripGivesNearlyTheSamePixels) {
  const RasterImage original = Pattern(45, 31);
  SavedBytes(original, "tile.jpg");
  RasterImage loaded;
  ASSERT_TRUE(LoadRaster(PathOf("tile.jpg"), loaded));
  ASSERT_TRUE(IsValidRaster(loaded));
  ASSERT_EQ(loaded.Width, 45);
  ASSERT_EQ(loaded.Height, 31);
  long totalError = 0;
  for (std::size_t i = 0; i < original.Bits.size(); ++i) {
    // Both bytes are promoted to int before the subtraction, so the difference can be negative and
    // abs works. The sizes checked above make the index valid for both buffers.
    totalError += std::abs(original.Bits[i] - loaded.Bits[i]);
  }
  EXPECT_LT(static_cast<double>(totalError) / original.Bits.size(), 3.0);
}

TEST_F(RasterFileTest, KeepsBlueInByteZeroAndRedInByteTwo) {
  RasterImage red;
  ASSERT_TRUE(CreateRaster(16, 16, red));
  // Sets only the third byte of each pixel. Were red and blue swapped on either the way out or the
  // way in, byte 0 would come back high instead.
  for (std::size_t i = 2; i < red.Bits.size(); i += 3) red.Bits[i] = 255;
  SavedBytes(red, "red.jpg");
  RasterImage loaded;
  ASSERT_TRUE(LoadRaster(PathOf("red.jpg"), loaded));
  EXPECT_LT(loaded.Bits[0], 10);
  EXPECT_LT(loaded.Bits[1], 10);
  EXPECT_GT(loaded.Bits[2], 245);
}

// The text is made of the step that failed, the file, its format and the underlying reason, in
// that order. The path can also be read on its own through Path().
TEST(RasterFailure, ASaveThatFailedNamesTheFileItsFormatAndTheFailureBehind) {
  try {
    ThrowSavingError("/out/tile.jpg",
                     "Cannot create file \"/out/tile.jpg\". No such file or directory");
  } catch (const TFailure& error) {
    EXPECT_EQ(std::string(error.what()),
              "Error while saving images to file \"/out/tile.jpg\" (file format: " + kJpegName +
                  "). Exception Message: Cannot create file \"/out/tile.jpg\". No such file or "
                  "directory");
    EXPECT_EQ(error.Path(), "/out/tile.jpg");
  }
  EXPECT_STREQ(RasterFailure("Error while resizing image", "", "std::bad_alloc").what(),
               "Error while resizing image. Exception Message: std::bad_alloc");
  EXPECT_STREQ(RasterFailure("Error while resizing image", "", "").what(),
               "Error while resizing image.");
}

// All three inputs begin like a JPEG, so a decoder takes them on and then fails. That raises an
// error and empties the image, whereas content that no decoder accepts just returns false.
TEST_F(RasterFileTest, UndecodableJpegRaisesTheLoadingErrorAndLeavesTheImageEmpty) {
  const RasterImage image = Pattern(64, 64);
  const std::string good = SavedBytes(image, "good.jpg");
  const std::string kinds[] = {good.substr(0, good.size() / 2),            // truncated
                               "\xFF\xD8\xFF\xE0" + std::string(40, 'z'),  // garbage after SOI
                               good.substr(0, 200)};                       // header only
  for (const std::string& bytes : kinds) {
    WriteBytes(PathOf("bad.jpg"), bytes);
    // Holds a valid picture before the call, so the checks after the catch show that the failed
    // load cleared it.
    RasterImage loaded = Pattern(3, 3);
    try {
      LoadRaster(PathOf("bad.jpg"), loaded);
      ADD_FAILURE() << "no error raised for " << bytes.size() << " bytes";
    } catch (const TFailure& error) {
      const std::string expected = "Error while loading images from file \"" + PathOf("bad.jpg") +
                                   "\" (file format: " + kJpegName + "). Exception Message: ";
      const std::string text = error.what();
      EXPECT_EQ(text.substr(0, expected.size()), expected);
      // The text must go on after the fixed part, with the decoder's own reason.
      EXPECT_GT(text.size(), expected.size()) << "libjpeg's reason is missing";
    }
    EXPECT_FALSE(IsValidRaster(loaded));
    EXPECT_TRUE(loaded.Bits.empty());
  }
}

// A missing file and a directory count as content that can't be read as a picture: LoadRaster
// returns false without throwing, and the caller keeps its image with pixels, width and size
// unchanged.
TEST_F(RasterFileTest, ContentThatNoDecoderAcceptsLeavesTheImageAsItWas) {
  WriteBytes(PathOf("notes.jpg"), "plain text, not a picture");
  WriteBytes(PathOf("short.jpg"), "\xFF\xD8\xFF\xE0\x00\x10JFI");  // 9 bytes
  WriteBytes(PathOf("empty.jpg"), "");
  std::filesystem::create_directory(PathOf("folder.jpg"));
  for (const char* name : {"notes.jpg", "short.jpg", "empty.jpg", "missing.jpg", "folder.jpg"}) {
    RasterImage image = Pattern(3, 2);
    const RasterImage before = image;
    EXPECT_FALSE(LoadRaster(PathOf(name), image)) << name;
    EXPECT_EQ(image.Bits, before.Bits) << name;
    EXPECT_EQ(image.Width, 3);
    EXPECT_EQ(image.Size, before.Size);
  }
}

// The same JPEG bytes load under a name ending in .dat, so a wrong or unknown extension does not
// prevent loading.
TEST_F(RasterFileTest, ChoosesTheDecoderByContentNotByName) {
  const std::string bytes = SavedBytes(Pattern(10, 6), "tile.jpg");
  WriteBytes(PathOf("tile.dat"), bytes);
  RasterImage loaded;
  ASSERT_TRUE(LoadRaster(PathOf("tile.dat"), loaded));
  EXPECT_EQ(loaded.Width, 10);
  EXPECT_EQ(loaded.Height, 6);
}

}  // namespace
}  // namespace ardentile
