/*
 * Encodes a small byte pattern with each format in TileFormats(), writes it to a temporary file
 * and checks that LooksLikeWholeTile accepts the full bytes and rejects cut, missing and
 * non-regular files.
 */
#include "engine/TileCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "raster/TileFormat.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TEST(TileCheck, AWholeTileOfEachFormatPassesAndACutOneDoesNot) {
  test::TempDir dir;
  std::vector<uint8_t> pixels(64 * 48 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
  for (const TTileFormat* format : TileFormats()) {
    const std::string name(format->Name());
    SCOPED_TRACE(name);
    const std::vector<uint8_t> tile = format->Encode({pixels.data(), 64, 48, 64 * 4, 4}, {});
    const std::string bytes(tile.begin(), tile.end());
    const fs::path path = dir.path() / ("tile." + name);
    test::WriteBytes(path, bytes);
    EXPECT_TRUE(LooksLikeWholeTile(path.string(), name));
    // The cut by one byte is the hardest: the start of the file is intact, so a look at its header
    // alone would pass it.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, bytes.size() - 1}) {
      test::WriteBytes(path, bytes.substr(0, size));
      EXPECT_FALSE(LooksLikeWholeTile(path.string(), name)) << size;
    }
    fs::remove(path);
    EXPECT_FALSE(LooksLikeWholeTile(path.string(), name));
    // Nobody writes to this pipe, so a check that opened it with a plain blocking read would hang
    // here.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(LooksLikeWholeTile(path.string(), name));
  }
}

}  // namespace
}  // namespace ardentile
