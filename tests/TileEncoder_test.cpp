/*
 * Turns small raw RGB strips into JPEG tiles in a temporary folder and checks what is left on
 * disk. A test first puts a strip at tile.raw, or leaves it out, then calls Store, which encodes
 * the strip and hands the result to the sink. Success is judged by decoding the tile, failure by
 * the text and fields of the TFailure raised. The strip must be gone after a good tile and also
 * after one that could not be written.
 */
#include "engine/TileEncoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/Failure.h"
#include "layouts/FolderStore.h"
#include "layouts/RootedSink.h"
#include "raster/RasterImage.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

class TileEncoderTest : public ::testing::Test {
 protected:
  // Declared first because the name, store and sink are built from it in this order; it is also
  // destroyed last.
  test::TempDir dir;
  std::string name = (dir.path() / "tile").string();
  TFolderStore store{dir.path()};
  TRootedSink sink{store, dir.folder()};

  // Encodes the strip "tile.raw" and stores the tile.
  void Store(uint16_t width, uint16_t height) {
    // EncodeTile runs as an argument, so a strip that cannot be read raises before StoreTile
    // begins.
    StoreTile(sink, name, store, "tile", EncodeTile(store, "tile", width, height, {}));
  }

  std::vector<uint8_t> Decode(int expectedWidth, int expectedHeight) {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(test::DecodeJpeg(name + ".jpg", width, height, rgb));
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(height, expectedHeight);
    return rgb;
  }
};

TEST_F(TileEncoderTest, RedPixelBecomesARedTileAndTheStripGoes) {
  // The length is given because the text holds zero bytes; without it the string would end after
  // 0xFF.
  test::WriteBytes(name + ".raw", std::string("\xFF\x00\x00", 3));
  test::WriteBytes(name + ".jpg", "an older tile");
  Store(1, 1);
  const auto rgb = Decode(1, 1);
  EXPECT_GT(rgb[0], 240);
  EXPECT_LT(rgb[1], 15);
  EXPECT_LT(rgb[2], 15);
  EXPECT_FALSE(fs::exists(name + ".raw"));
}

TEST_F(TileEncoderTest, MissingPixelsAreWhite) {
  // All 256 * 256 * 3 bytes are missing, so the whole tile has to be filled in.
  test::WriteBytes(name + ".raw", "");
  Store(256, 256);
  const auto rgb = Decode(256, 256);
  for (std::size_t i : {std::size_t{0}, rgb.size() / 2, rgb.size() - 1}) EXPECT_GE(rgb[i], 254);
}

TEST_F(TileEncoderTest, TileThatCannotBeWrittenRaisesWithItsPathAndTheStripStillGoes) {
  test::WriteBytes(name + ".raw", std::string(12, '\x10'));
  // A folder under the tile's own name makes the write fail with EISDIR, whatever the user's
  // rights.
  fs::create_directory(name + ".jpg");
  try {
    Store(2, 2);
    FAIL() << "no error";
  } catch (const TFailure& error) {
    EXPECT_NE(std::string(error.what()).find("\"" + name + ".jpg\""), std::string::npos);
    EXPECT_NE(std::string(error.what()).find(std::strerror(EISDIR)), std::string::npos)
        << error.what();
    EXPECT_EQ(error.Error(), EISDIR);
    EXPECT_EQ(error.Path(), name + ".jpg");
  }
  EXPECT_FALSE(fs::exists(name + ".raw"));
  EXPECT_FALSE(fs::exists(name + ".jpg.part"));
}

TEST_F(TileEncoderTest, StripThatCannotBeOpenedRaisesWithThePath) {
  try {
    Store(2, 2);
    FAIL() << "no error";
  } catch (const TFailure& error) {
    // rfind from position 0 matches at the start alone, so this checks how the message begins and
    // leaves the system's reason open.
    EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"" + name + ".raw\". ", 0), 0u);
  }
  EXPECT_FALSE(fs::exists(name + ".jpg"));
}

}  // namespace
}  // namespace ardentile
