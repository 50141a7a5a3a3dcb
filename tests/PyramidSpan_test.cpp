/*
 * Proves that a pyramid built in pieces has the same tiles, byte for byte, as one built in a
 * single run. A whole run over a synthetic image gives the reference tiles. The image is then
 * split into shards, whose lines of the split level feed a merge that makes the remaining levels,
 * or the run is saved and resumed in a second builder. All builders of one comparison deliver into
 * one tile map, which exposes tiles made twice. The last tests hand builders states that they must
 * refuse.
 */
#include "engine/PyramidSpan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "engine/PixelPyramid.h"

namespace ardentile {
namespace {

using TTileKey = std::tuple<uint32_t, uint32_t, uint32_t>;
using TTiles = std::map<TTileKey, std::vector<uint8_t>>;

// One image with the way to build and split it. Overlap counts only for layouts that have such an
// option, and Filter picks the halving kernel.
struct TCase {
  const char* Layout;
  uint32_t Width, Height, TileSize;
  int Overlap, Channels, Filter;
  uint32_t Shards;
};

// Edges that land on and off tile rows, overlap, every filter, alpha, more shards than rows.
const TCase kCases[] = {
    {"dzi", 150, 397, 16, 1, 3, 3, 2},  {"dzi", 150, 397, 16, 1, 3, 3, 4},
    {"dzi", 61, 256, 16, 2, 3, 2, 3},   {"dzi", 40, 300, 16, 0, 4, 1, 5},
    {"iiif", 90, 520, 16, 0, 3, 3, 4},  {"xyz", 300, 700, 0, 0, 3, 3, 3},
    {"dzi", 33, 170, 16, 1, 3, 0, 7},   {"dzi", 20, 40, 16, 1, 3, 3, 4},
    {"dzi", 1, 1, 16, 1, 3, 3, 2},      {"iiif", 64, 2048, 16, 0, 4, 3, 9},
    {"dzi", 40, 8130, 254, 1, 3, 3, 2},
};

// The overlap is set only where the layout knows it, since Plan throws for an option that the
// layout does not have. Four channels need png, as JPEG carries no alpha.
TPyramidPlan PlanOf(const TCase& c) {
  TJobSettings settings;
  settings.TileSize = c.TileSize;
  if (FindPixelLayout(c.Layout)->OwnOption("overlap"))
    settings.LayoutValues["overlap"] = std::to_string(c.Overlap);
  settings.Format = c.Channels == 4 ? "png" : "jpeg";
  return FindPixelLayout(c.Layout)->Plan(c.Width, c.Height, settings);
}

// A line depends only on the case and y, so a shard or a resumed builder can start at any line and
// see the same image as the whole run.
std::vector<uint8_t> Line(const TCase& c, uint32_t y) {
  std::vector<uint8_t> line(std::size_t{c.Width} * c.Channels);
  for (uint32_t x = 0; x < c.Width; ++x)
    for (int ch = 0; ch < c.Channels; ++ch) {
      // Checks of 3x5 pixels add 0 or 90, a ramp adds 0 to 96 and the top five bits of h add 0 to
      // 31. The sum is at most 217, so the byte never wraps. For x = 0, y = 5 it is 90 + 10 + 0 =
      // 100.
      const uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (ch * 977u);
      line[std::size_t{x} * c.Channels + ch] =
          static_cast<uint8_t>(((x / 3 + y / 5) % 2) * 90 + (x + 2 * y) % 97 + (h >> 27));
    }
  return line;
}

// The callback holds a reference to the map, so the map must outlive the builder that it is given
// to. The pixels are copied into the map, because the tile and its buffer belong to the call.
TPixelPyramid::TTileOut Collect(TTiles& tiles) {
  return [&tiles](TCutTile&& tile) {
    // A whole level's picture goes by its level and no column.
    const TTileKey key{tile.Level, tile.Whole ? UINT32_MAX : tile.Column, tile.Row};
    EXPECT_EQ(tiles.count(key), 0u) << "tile made twice: level " << tile.Level << " column "
                                    << tile.Column << " row " << tile.Row;
    tiles[key].assign(tile.Pixels.get(), tile.Pixels.get() + tile.Size);
  };
}

// The reference for the other runs: a builder without a span takes every line of the image from
// the top and must then be done.
TTiles WholeRun(const TCase& c, const TPyramidPlan& plan) {
  TTiles tiles;
  TPixelPyramid pyramid(plan, c.Channels, c.Filter, {1, 2, 3}, Collect(tiles));
  // The line's buffer is a temporary that lives just until PushLine returns.
  for (uint32_t y = 0; y < c.Height; ++y) pyramid.PushLine(Line(c, y).data());
  EXPECT_TRUE(pyramid.Done());
  return tiles;
}

// Equal counts together with every wanted key being found rule out extra tiles, which the loop
// alone would not notice. Pixels are compared inside EXPECT_TRUE, so a difference reports the
// tile's place and not its bytes.
void ExpectSameTiles(const TTiles& got, const TTiles& want) {
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [key, pixels] : want) {
    const auto found = got.find(key);
    if (found == got.end()) {
      ADD_FAILURE() << "missing tile: level " << std::get<0>(key) << " column " << std::get<1>(key)
                    << " row " << std::get<2>(key);
      continue;
    }
    EXPECT_TRUE(found->second == pixels) << "tile differs: level " << std::get<0>(key) << " column "
                                         << std::get<1>(key) << " row " << std::get<2>(key);
  }
}

TEST(PyramidSpan, ShardsAndTheMergeMakeEveryTileOfAWholeRunOnceAndTheSame) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.Layout) + " " + std::to_string(c.Width) + "x" +
                 std::to_string(c.Height) + " filter " + std::to_string(c.Filter) + ", " +
                 std::to_string(c.Shards) + " shards");
    const TPyramidPlan plan = PlanOf(c);
    const TTiles whole = WholeRun(c, plan);
    const THalvingKernel kernel = HalvingKernel(c.Filter);

    // Filled by all shards and by the merge, so a tile that two of them make fails in Collect.
    TTiles split;
    std::vector<float> lines;  // of the split level, in order
    // Runs on across the shards: together they must hand over the split level's lines in order,
    // with no gap and no repeat at a shard's edge.
    uint32_t nextLine = 0;
    // Shards are counted from 1.
    for (uint32_t k = 1; k <= c.Shards; ++k) {
      const TPyramidSpan span = ShardSpan(plan, kernel, k, c.Shards);
      TPixelPyramid shard(plan, c.Channels, c.Filter, {1, 2, 3}, span, Collect(split),
                          [&](uint32_t line, const float* values) {
                            EXPECT_EQ(line, nextLine++);
                            // EndLevel is one past the shard's last level, so the lines handed
                            // over have the width of level EndLevel - 1. The count is in values,
                            // not pixels.
                            const std::size_t count =
                                std::size_t{plan.Levels[span.EndLevel - 1].Width} * c.Channels;
                            // The values are copied because the merge starts only after the last
                            // shard. They stay floats, so nothing is rounded to bytes on the way.
                            lines.insert(lines.end(), values, values + count);
                          });
      uint32_t y = span.EntryLine;
      // Done is tested before each push: a shard may finish well above the bottom of the image,
      // and one that is done from the start reads nothing.
      for (; y < c.Height && !shard.Done(); ++y) shard.PushLine(Line(c, y).data());
      EXPECT_TRUE(shard.Done());
      // With tiles of a usual size a shard reads its band and a small margin.
      if (c.TileSize >= 254) {
        // For 8130 lines and 2 shards the limit is 4065 * 11 / 10 = 4471, a margin of about a
        // tenth. The order matters: 11 / 10 taken first would be 1 in integers.
        EXPECT_LT(y - span.EntryLine, c.Height / c.Shards * 11 / 10);
      }
    }
    const uint32_t m = SplitLevel(plan, c.Shards);
    // With the order checked above, this count shows that every line of the split level came
    // exactly once. The test stops here otherwise, as the merge would get the wrong input.
    ASSERT_EQ(nextLine, plan.Levels[m].Height);

    TPixelPyramid merge(plan, c.Channels, c.Filter, {1, 2, 3}, MergeSpan(plan, c.Shards),
                        Collect(split));
    const std::size_t width = std::size_t{plan.Levels[m].Width} * c.Channels;
    // The merge takes the split level's lines through PushValues, one row of floats at a time, and
    // not image lines through PushLine.
    for (std::size_t at = 0; at < lines.size(); at += width) merge.PushValues(&lines[at]);
    EXPECT_TRUE(merge.Done());
    ExpectSameTiles(split, whole);
  }
}

TEST(PyramidSpan, AStateSavedBetweenTwoLinesGoesOnInAnotherBuilderAsInOne) {
  for (const TCase& c : {kCases[0], kCases[3], kCases[5]}) {
    SCOPED_TRACE(std::string(c.Layout) + " " + std::to_string(c.Width) + "x" +
                 std::to_string(c.Height));
    const TPyramidPlan plan = PlanOf(c);
    const TTiles whole = WholeRun(c, plan);
    // Stops after the first line, at and just past 16 lines, which is the tile height of the two
    // dzi cases, in the middle, and with one line to go.
    for (const uint32_t stop : {1u, 16u, 17u, c.Height / 2, c.Height - 1}) {
      SCOPED_TRACE("saved after line " + std::to_string(stop));
      // Shared by both builders, so a tile delivered before the save must not be delivered again
      // after it.
      TTiles tiles;
      std::vector<uint8_t> state;
      {
        // This builder is gone before the next one is made, so the state has to carry everything
        // that the rest of the run needs.
        TPixelPyramid first(plan, c.Channels, c.Filter, {1, 2, 3}, Collect(tiles));
        for (uint32_t y = 0; y < stop; ++y) first.PushLine(Line(c, y).data());
        state = first.SaveState();
      }
      TPixelPyramid resumed(plan, c.Channels, c.Filter, {1, 2, 3}, Collect(tiles));
      ASSERT_TRUE(resumed.RestoreState(state));
      EXPECT_EQ(resumed.LinesReceived(), stop);
      // Feeding goes on at line stop, the first one that the saved builder had not received.
      for (uint32_t y = stop; y < c.Height; ++y) resumed.PushLine(Line(c, y).data());
      EXPECT_TRUE(resumed.Done());
      ExpectSameTiles(tiles, whole);
    }
  }
}

// A state fits only a builder with the same plan and the same span. Here one more image line, or
// the same plan cut into shards, is enough for a refusal.
TEST(PyramidSpan, AStateOfAnotherPlanOrCutShortIsRefusedAndChangesNothing) {
  const TCase c = kCases[0];
  const TPyramidPlan plan = PlanOf(c);
  TTiles tiles;
  TPixelPyramid first(plan, c.Channels, c.Filter, {1, 2, 3}, Collect(tiles));
  for (uint32_t y = 0; y < 50; ++y) first.PushLine(Line(c, y).data());
  const std::vector<uint8_t> state = first.SaveState();

  TCase other = c;
  other.Height += 1;
  const TPyramidPlan otherPlan = PlanOf(other);
  TTiles ignored;
  TPixelPyramid elsewhere(otherPlan, c.Channels, c.Filter, {1, 2, 3}, Collect(ignored));
  EXPECT_FALSE(elsewhere.RestoreState(state));
  TPixelPyramid shard(plan, c.Channels, c.Filter, {1, 2, 3},
                      ShardSpan(plan, HalvingKernel(c.Filter), 2, 2), Collect(ignored));
  EXPECT_FALSE(shard.RestoreState(state));

  TPixelPyramid resumed(plan, c.Channels, c.Filter, {1, 2, 3}, Collect(ignored));
  // Nothing at all, less than one 8-byte number, and all but the last byte. One builder serves
  // every attempt, which works because a refusal leaves it at zero lines.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{7}, state.size() - 1}) {
    const std::vector<uint8_t> part(state.begin(), state.begin() + static_cast<long>(cut));
    EXPECT_FALSE(resumed.RestoreState(part)) << cut;
    EXPECT_EQ(resumed.LinesReceived(), 0u);
  }
  std::vector<uint8_t> longer = state;
  longer.push_back(0);
  EXPECT_FALSE(resumed.RestoreState(longer));
}

// A state file's checksum is no guard against one made to be read: a state whose numbers no
// builder has is refused, as its next steps would read lines it does not hold.
TEST(PyramidSpan, AStateNoBuilderCanHaveIsRefused) {
  const TCase c = kCases[0];
  const TPyramidPlan plan = PlanOf(c);
  TTiles ignored;
  TPixelPyramid first(plan, c.Channels, c.Filter, {1, 2, 3}, Collect(ignored));
  for (uint32_t y = 0; y < 50; ++y) first.PushLine(Line(c, y).data());
  const std::vector<uint8_t> state = first.SaveState();
  // The undamaged state is accepted, so the refusals below come from the damage alone.
  ASSERT_TRUE(
      TPixelPyramid(plan, c.Channels, c.Filter, {1, 2, 3}, Collect(ignored)).RestoreState(state));
  // After the plan's numbers: the full level's received lines, tile rows cut, halved lines
  // made and first band line, its band, then the first of its halved lines and those lines.
  const std::size_t level = 8 + 9 * 8;
  uint64_t received = 0, bandFirst = 0;
  std::memcpy(&received, &state[level], 8);
  std::memcpy(&bandFirst, &state[level + 24], 8);
  const std::size_t halved =
      level + 32 + (received - bandFirst) * plan.Levels[0].Width * c.Channels + 8;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* kind;
    std::size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a halved line the level below never received", level + 16, {1}},
      {"a tile row cut before its lines came", level + 8, {1}},
      {"a halved value that is not a number", halved,
       std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&nan),
                            reinterpret_cast<const uint8_t*>(&nan) + 4)},
  };
  for (const auto& damage : cases) {
    std::vector<uint8_t> crafted = state;
    // A single byte is added to the one in place, which on a little-endian machine makes a counter
    // one too high. The four bytes of the float replace a value.
    if (damage.bytes.size() == 1)
      crafted[damage.at] = static_cast<uint8_t>(crafted[damage.at] + damage.bytes[0]);
    else
      std::copy(damage.bytes.begin(), damage.bytes.end(), crafted.begin() + damage.at);
    TPixelPyramid resumed(plan, c.Channels, c.Filter, {1, 2, 3}, Collect(ignored));
    EXPECT_FALSE(resumed.RestoreState(crafted)) << damage.kind;
    EXPECT_EQ(resumed.LinesReceived(), 0u) << damage.kind;
  }
}

}  // namespace
}  // namespace ardentile
