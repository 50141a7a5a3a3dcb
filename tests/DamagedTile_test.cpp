// A tile file damaged on disk before the level builder reads it back: a header that
// promises gigabytes is refused before anything is allocated, and the job says which file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/RunJob.h"
#include "raster/JpegCodec.h"
#include "raster/RasterImage.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// A small JPEG whose frame header claims side × side pixels (60,000: 10 GB decoded).
std::string HugeHeaderJpeg(uint16_t side = 60000) {
  const std::vector<uint8_t> pixels(16 * 16 * 3, 0x80);
  const auto jpeg = EncodeJpeg(pixels.data(), 16, 16, TJpegPixelOrder::RGB, {});
  std::string bytes(jpeg.begin(), jpeg.end());
  const auto frame = bytes.find("\xFF\xC0");
  EXPECT_NE(frame, std::string::npos);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    bytes[at] = static_cast<char>(side >> 8);
    bytes[at + 1] = static_cast<char>(side & 0xFF);
  }
  return bytes;
}

TEST(DamagedTile, AHeaderPromisingGigabytesEndsTheJobNamingTheFile) {
  test::TempDir dir;
  const fs::path damaged = dir.path() / "damaged.jpg";
  test::WriteBytes(damaged, HugeHeaderJpeg());
  RasterImage image;
  try {
    LoadRaster(damaged.string(), image);
    FAIL() << "loaded a 60000 x 60000 picture";
  } catch (const TFailure& error) {
    EXPECT_NE(std::string(error.what()).find("The picture is too large."), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(IsValidRaster(image));
  // 10,000 x 10,000 is 300 MB of pixels: far beyond any tile, refused before allocating too.
  test::WriteBytes(damaged, HugeHeaderJpeg(10000));
  EXPECT_THROW(LoadRaster(damaged.string(), image), TFailure);

  // The same damage to a full-resolution tile between the cut and the levels.
  test::FakeHost host;
  TVorel vorel;
  test::WriteTestTiff(dir.path() / "photo.tif", 600, 300);
  ASSERT_TRUE(CheckInputFile(vorel, (dir.path() / "photo.tif").string(), host, host));
  const fs::path tile = dir.path() / "img" / "photo_00000_00001_00000.jpg";
  bool done = false;
  host.onPump = [&] {
    if (done || !host.SawStatus("Creating scaled images")) return;
    fs::copy_file(damaged, tile, fs::copy_options::overwrite_existing);
    done = true;
  };
  const TJobResult result =
      RunJob(test::TileJob(dir.path() / "photo.tif", dir.folder()), vorel, host, {});
  EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find(tile.string()), std::string::npos) << host.messages[0];
  EXPECT_NE(host.messages[0].find("too large"), std::string::npos) << host.messages[0];
  EXPECT_EQ(result.Reason, host.messages[0]);
}

}  // namespace
}  // namespace ardentile
