#include "engine/LevelBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/RunJob.h"
#include "layouts/FolderStore.h"
#include "raster/JpegCodec.h"
#include "source/InputCheck.h"
#include "tests/MemorySink.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

void RunTileJob(const fs::path& image, const fs::path& out, TViewerLayout layout,
                const std::string& tileSize) {
  fs::create_directories(out);
  test::FakeHost host;
  TVorel vorel;
  ASSERT_TRUE(CheckInputFile(vorel, image.string(), host, host));
  const TJobSettings settings =
      test::TileJob(image, out.string() + "/", layout, static_cast<uint32_t>(std::stoul(tileSize)));
  ASSERT_EQ(RunJob(settings, vorel, host, {}).Outcome, TJobOutcome::Completed);
}

// Tiles beyond the edge of a level are missing whatever lies on disk under their names: here
// a larger earlier job's tiles, in a folder that keeps no record of it.
TEST(LevelBuilder, TilesBeyondTheGridAreMissingWhateverLiesOnDisk) {
  test::TempDir dir;
  const struct {
    TViewerLayout layout;
    const char* tileSize;
    const char* lowerTile;  // made from a lone edge column, 44 pixels wide
  } cases[] = {
      {TViewerLayout::DeepZoom, "256",
       "ClientBin/GeneratedImages/dzc_output_images/img_files/9/1_0.jpg"},
      {TViewerLayout::PanoJS, "128", "img/photo_00001_00002_00000.jpg"},
      {TViewerLayout::Zoomify, "256", "img/TileGroup0/1-1-0.jpg"},
  };
  fs::create_directories(dir.path() / "wide");
  fs::create_directories(dir.path() / "narrow");
  test::WriteTestTiff(dir.path() / "wide" / "photo.tif", 1000, 300);
  test::WriteTestTiff(dir.path() / "narrow" / "photo.tif", 600, 300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lowerTile);
    const fs::path used = dir.path() / "used";
    const fs::path fresh = dir.path() / "fresh";
    fs::remove_all(used);
    fs::remove_all(fresh);
    RunTileJob(dir.path() / "wide" / "photo.tif", used, c.layout, c.tileSize);
    fs::remove(used / ".ardentile-job");
    RunTileJob(dir.path() / "narrow" / "photo.tif", used, c.layout, c.tileSize);
    RunTileJob(dir.path() / "narrow" / "photo.tif", fresh, c.layout, c.tileSize);
    // Every tile of the second job is as in a fresh folder.
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fresh)) {
      if (entry.path().extension() != ".jpg") continue;
      const fs::path relative = fs::relative(entry.path(), fresh);
      EXPECT_TRUE(test::ReadBytes(used / relative) == test::ReadBytes(entry.path())) << relative;
      ++compared;
    }
    EXPECT_GT(compared, 3);
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::DecodeJpeg(used / c.lowerTile, width, height, rgb));
    EXPECT_EQ(width, 44);
  }
}

// The pixel work leaves every file alone, so it can run on a worker; the tile reaches the
// output only when it is saved, and a block with no source writes nothing.
TEST(MergeAndHalve, EncodesTheHalvedBlockThatSaveRasterWrites) {
  test::TempDir dir;
  const std::vector<uint8_t> grey(3 * 20 * 10, 128);
  const auto tile = EncodeJpeg(grey.data(), 20, 10, TJpegPixelOrder::BGR, {});
  const TFolderStore store(dir.path());
  test::WriteBytes(dir.path() / "left.jpg", std::string(tile.begin(), tile.end()));
  test::WriteBytes(dir.path() / "right.jpg", std::string(tile.begin(), tile.end()));
  const std::string missing = "missing.jpg";

  const THalvedTile halved = MergeAndHalve(store, "left.jpg", "right.jpg", missing, "",
                                           ScalingFilter::Bilinear, TTileEncoding{});
  ASSERT_TRUE(halved.has_value());
  const TJpegPicture picture = DecodeJpeg(halved->data(), halved->size());
  EXPECT_EQ(picture.Width, 20);
  EXPECT_EQ(picture.Height, 5);

  test::TMemoryOutput output;
  const auto sink = output.Sink();
  EXPECT_TRUE(output.files.empty());
  EXPECT_TRUE(SaveRaster(*sink, "1/0_0.jpg", halved));
  EXPECT_EQ(output.files.at("1/0_0.jpg"), std::string(halved->begin(), halved->end()));

  const THalvedTile none =
      MergeAndHalve(store, missing, "", missing, "", ScalingFilter::Bilinear, TTileEncoding{});
  EXPECT_FALSE(none.has_value());
  EXPECT_FALSE(SaveRaster(*sink, "1/1_0.jpg", none));
  EXPECT_EQ(output.writes.size(), 1u);
}

}  // namespace
}  // namespace ardentile
