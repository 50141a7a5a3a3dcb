/*
 * Checks the two halves of leaving out blank tiles: deciding from its pixels whether a tile is
 * blank, and adding the skipped paths to the viewer's data script as it passes through a sink into
 * memory.
 */
#include "engine/BlankTiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/MemorySink.h"

namespace ardentile {
namespace {

// Lays the pixels out as a single row, so six bytes with three channels make a tile 2 wide. The
// byte count must be a multiple of the channels.
TCutTile Tile(const std::vector<uint8_t>& pixels, int channels) {
  TCutTile tile;
  tile.Width = static_cast<uint32_t>(pixels.size() / channels);
  tile.Height = 1;
  tile.Channels = channels;
  tile.Pixels = std::shared_ptr<uint8_t[]>(new uint8_t[pixels.size()]);
  std::memcpy(tile.Pixels.get(), pixels.data(), pixels.size());
  tile.Size = pixels.size();
  return tile;
}

TEST(BlankTiles, ATileIsBlankWhenEveryPixelLiesWithinTheThresholdOfTheBackground) {
  struct TCase {
    std::vector<uint8_t> Pixels;
    int Channels;
    int Threshold;
    bool Blank;
  };
  // The threshold is inclusive: against 255, a value of 250 is 5 away and passes, while 249 is 6
  // away and fails. It applies to alpha too: within 5, alpha 3 counts as transparent and 252 as
  // opaque, but 128 is neither.
  const TCase cases[] = {
      {{250, 250, 250, 255, 255, 255}, 3, 5, true},
      {{250, 250, 250, 255, 249, 255}, 3, 5, false},  // one channel of one pixel beyond
      {{255, 255, 255, 255, 255, 254}, 3, 0, false},
      {{255, 255, 255}, 3, 0, true},
      // With alpha: transparent whatever its colour, or opaque and of the background.
      {{0, 0, 0, 0, 255, 255, 255, 255}, 4, 0, true},
      {{0, 0, 0, 3, 253, 255, 255, 252}, 4, 5, true},
      {{255, 255, 255, 128}, 4, 5, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IsBlankTile(Tile(c.Pixels, c.Channels), {255, 255, 255}, c.Threshold), c.Blank)
        << testing::PrintToString(c.Pixels) << " within " << c.Threshold;
  EXPECT_FALSE(IsBlankTile(Tile({255, 255, 255}, 3), {0, 0, 0}, 5));
}

TEST(BlankTiles, TheDataScriptGainsTheSkippedPathsAndNothingElseChanges) {
  test::TMemoryOutput memory;
  const std::unique_ptr<TOutputSink> inner = memory.Sink();
  // The colour 255, 128, 0 comes out as "#ff8000", and the quotes inside a path are escaped.
  TBlankNotingSink sink(
      *inner, BlankTilesScript({"a_files/9/0_0.jpg", "a \"b\".jpg"}, {255, 128, 0}, false));
  sink.WriteText("ardentile-data.js", "window.ArdentileData = {};\n");
  sink.WriteText("a.dzi", "<Image/>");
  sink.Commit();
  EXPECT_EQ(memory.files["ardentile-data.js"],
            "window.ArdentileData = {};\nwindow.ArdentileData.blankTiles = {\"colour\": "
            "\"#ff8000\", \"paths\": [\"a_files/9/0_0.jpg\",\"a \\\"b\\\".jpg\"]};\n");
  EXPECT_EQ(memory.files["a.dzi"], "<Image/>");
  EXPECT_TRUE(memory.committed);
  // With the last argument true, the script says "transparent".
  EXPECT_NE(BlankTilesScript({"x"}, {255, 255, 255}, true).find("\"transparent\""),
            std::string::npos);
}

}  // namespace
}  // namespace ardentile
