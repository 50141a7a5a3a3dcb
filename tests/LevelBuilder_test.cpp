#include "engine/LevelBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/RunJob.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

void RunTileJob(const fs::path& image, const fs::path& out, TViewerLayout layout,
                const std::string& tileSize) {
  fs::create_directories(out);
  test::FakeHost host;
  TVorel vorel;
  ASSERT_TRUE(CheckInputFile(vorel, image.string(), host, host, 0, 0));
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

}  // namespace
}  // namespace ardentile
