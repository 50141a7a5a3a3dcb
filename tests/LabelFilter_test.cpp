#include "raster/LabelFilter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "raster/RasterImage.h"
#include "raster/Resample.h"
#include "raster/TileFormat.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TEST(LabelFilter, PicksOneOfThePixelsWhole) {
  struct TCase {
    std::vector<uint32_t> Pixels;
    TLabelFilter Filter;
    uint32_t Expected;
  };
  const TCase cases[] = {
      {{0x0000FF, 0xFF0000, 0xFF0000, 0x00FF00}, TLabelFilter::Mode, 0xFF0000},
      // A tie goes to the first in reading order; four different pixels to the top-left one.
      {{0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF}, TLabelFilter::Mode, 0x0000FF},
      {{0x101010, 0x202020, 0x303030, 0x404040}, TLabelFilter::Mode, 0x101010},
      {{0x7F7F7F}, TLabelFilter::Mode, 0x7F7F7F},
      // Grey values 10, 200, 50, 30: the lower middle is 30, never the mean of 30 and 50.
      {{0x0A0A0A, 0xC8C8C8, 0x323232, 0x1E1E1E}, TLabelFilter::Median, 0x1E1E1E},
      // By the sum of the channels: 0x000080 (128) before 0x404040 (192) before 0xFF0000.
      {{0xFF0000, 0x404040, 0x000080}, TLabelFilter::Median, 0x404040},
      {{0x7F7F7F}, TLabelFilter::Median, 0x7F7F7F},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PickLabel(c.Pixels.data(), c.Pixels.size(), c.Filter), c.Expected)
        << std::hex << c.Pixels[0] << " " << int(c.Filter);
}

// The window's layouts halve their tiles as rasters.
TEST(LabelFilter, ARasterShrinksToPixelsItHolds) {
  RasterImage image;
  ASSERT_TRUE(CreateRaster(4, 2, image));
  // Left block: three of grey 10 and one 250; right block: 10, 60, 90, 250.
  const uint8_t greys[] = {10, 10, 10, 60, 10, 250, 90, 250};
  for (std::size_t i = 0; i < 8; ++i) std::fill_n(&image.Bits[i * 3], 3, greys[i]);
  RasterImage median = image;
  ASSERT_TRUE(ResampleRaster(image, 2, 1, Mode));
  EXPECT_EQ(image.Bits, (std::vector<uint8_t>{10, 10, 10, 10, 10, 10}));
  ASSERT_TRUE(ResampleRaster(median, 2, 1, Median));
  EXPECT_EQ(median.Bits, (std::vector<uint8_t>{10, 10, 10, 60, 60, 60}));
}

// Every pixel of every level of a label image tiled with a label filter is one of its
// labels; the Lanczos filter, for contrast, blends them.
TEST(LabelFilter, EveryLevelOfAPyramidHoldsOnlyTheInputsLabels) {
  test::TempDir dir;
  const fs::path input = dir.path() / "labels.tif";
  const test::Rgb labels[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {250, 250, 250}};
  // Irregular regions, some one pixel wide, on an odd size.
  test::WriteTestTiff(input, 203, 97, 3, false, [&](uint32_t x, uint32_t y) {
    return labels[((x * 7) / 13 + (y * y) / 29 + (x * y) % 3) % 4];
  });
  std::set<uint32_t> allowed;
  for (const test::Rgb& label : labels) {
    const uint8_t rgb[3] = {label.r, label.g, label.b};
    allowed.insert(PackRgb(rgb));
  }
  for (const char* filter : {"mode", "median", "lanczos"}) {
    SCOPED_TRACE(filter);
    const fs::path out = dir.path() / filter;
    const std::string run = test::RunCommand(
        std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli " + input.string() + " -o " +
        out.string() + " --layout dzi --format png --tile-size 32 --filter " + filter + " 2>&1");
    ASSERT_NE(run.find("\nexit 0"), std::string::npos) << run;
    std::size_t tiles = 0, foreign = 0;
    for (const auto& [path, bytes] : test::FilesUnder(out / "labels_files")) {
      const TDecodedTile tile = FindTileFormat("png")->Decode(
          {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      ++tiles;
      for (std::size_t i = 0; i < tile.Rgba.size(); i += 4)
        foreign += allowed.count(PackRgb(&tile.Rgba[i])) == 0;
    }
    EXPECT_GT(tiles, 8u);
    if (std::string(filter) == "lanczos") {
      EXPECT_GT(foreign, 0u);
    } else {
      EXPECT_EQ(foreign, 0u);
    }
  }
}

}  // namespace
}  // namespace ardentile
