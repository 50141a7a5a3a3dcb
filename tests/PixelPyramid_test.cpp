/*
 * Checks the pyramid builder against a slow reference in double precision, and then against
 * itself. The first test pushes made-up lines, collects tiles through the callback, and walks the
 * plan's levels, halving the reference in step and comparing every tile with its box of the level.
 * The next tests take one plain run as the yardstick: more workers, a state saved in the
 * background, or a run broken off and restored in a new builder must give equal bytes. The last
 * compares memory bounds without building anything. Wherever a pyramid is built, lines go in from
 * the top, in order, through PushLine.
 */
#include "engine/PixelPyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace ardentile {
namespace {

// A whole level in double precision, for reference.
struct TImage {
  uint32_t Width = 0, Height = 0;
  int Channels = 3;
  std::vector<double> Values;
  // Rows follow one another with the channels interleaved. The offset is worked out in size_t so
  // that a large image does not wrap at 32 bits.
  double& At(uint32_t x, uint32_t y, int c) {
    return Values[(std::size_t{y} * Width + x) * Channels + c];
  }
};

uint8_t Source(uint32_t x, uint32_t y, int c) {
  // Detail at every scale: a checker, ramps and a hash.
  const uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (c * 977u);
  // The sum is at most 90 + 96 + 31 = 217, so the cast to a byte loses nothing.
  return static_cast<uint8_t>(((x / 3 + y / 5) % 2) * 90 + (x + 2 * y) % 97 + (h >> 27));
}

// The level below by the definition: premultiplied, halved across then down with the
// kernel, pixel centres at 2i + 0.5, edge pixels repeated.
TImage HalveReference(const TImage& above, int filter) {
  const THalvingKernel kernel = HalvingKernel(filter);
  const int taps = static_cast<int>(kernel.Weights.size());
  // Odd sizes round up: 33 gives 17, and a side of 1 stays 1.
  TImage below{(above.Width + 1) / 2, (above.Height + 1) / 2, above.Channels, {}};
  below.Values.assign(std::size_t{below.Width} * below.Height * below.Channels, 0);
  // At() is not const, so the pixels of the const argument are read through a copy.
  TImage copy = above;
  for (uint32_t j = 0; j < below.Height; ++j)
    for (uint32_t i = 0; i < below.Width; ++i)
      for (int c = 0; c < above.Channels; ++c) {
        double sum = 0;
        for (int ty = 0; ty < taps; ++ty)
          for (int tx = 0; tx < taps; ++tx) {
            // Signed 64-bit arithmetic lets a tap before the first pixel go negative and clamp to
            // 0 instead of wrapping. At the other end, with a width of 33 and i = 16, a tap at 2 *
            // 16 + 1 = 33 reads pixel 32.
            const auto sx =
                std::clamp<int64_t>(2 * int64_t{i} + kernel.First + tx, 0, above.Width - 1);
            const auto sy =
                std::clamp<int64_t>(2 * int64_t{j} + kernel.First + ty, 0, above.Height - 1);
            sum += kernel.Weights[tx] * kernel.Weights[ty] *
                   copy.At(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), c);
          }
        // Stored without rounding to a byte, so the reference adds no such error from level to
        // level.
        below.At(i, j, c) = sum;
      }
  return below;
}

// TileSize goes to the plan as it stands. The xyz case passes 0, so the checks have to read the
// real size from the plan.
struct TCase {
  const char* Layout;
  uint32_t Width, Height, TileSize;
  int Channels, Filter;
};

// Together the cases cover filters 0 to 3, three and four channels, odd sizes, a single pixel and
// a single row.
const TCase kCases[] = {
    {"dzi", 150, 97, 32, 3, 3}, {"dzi", 33, 65, 16, 3, 2}, {"iiif", 70, 41, 16, 4, 3},
    {"xyz", 300, 90, 0, 3, 1},  {"dzi", 1, 1, 16, 3, 3},   {"dzi", 17, 1, 16, 4, 0},
};

TEST(PixelPyramid, EveryTileHoldsItsLevelMadeFromTheLevelAbove) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.Layout) + " " + std::to_string(c.Width) + "x" +
                 std::to_string(c.Height) + " filter " + std::to_string(c.Filter));
    TJobSettings settings;
    settings.TileSize = c.TileSize;
    // JPEG has no alpha channel, so four channels need PNG.
    settings.Format = c.Channels == 4 ? "png" : "jpeg";
    const TPyramidPlan plan = FindPixelLayout(c.Layout)->Plan(c.Width, c.Height, settings);

    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, TCutTile> tiles;
    std::vector<TCutTile> wholes;
    std::vector<uint32_t> order;
    TPixelPyramid pyramid(plan, c.Channels, c.Filter, {10, 20, 30}, [&](TCutTile&& tile) {
      // The picture of a whole level comes through the same callback as the tiles. It is kept
      // apart so that it does not upset the tile count at the end.
      if (tile.Whole) {
        wholes.push_back(std::move(tile));
        return;
      }
      // The key is copied out before the tile is moved into the map.
      const auto key = std::make_tuple(tile.Level, tile.Column, tile.Row);
      // emplace would silently keep the first of two tiles with one key, so a repeat has to be
      // caught here.
      EXPECT_EQ(tiles.count(key), 0u);
      order.push_back(tile.Level);
      tiles.emplace(key, std::move(tile));
    });

    // Full resolution, with an alpha ramp when there are 4 channels.
    TImage level{c.Width, c.Height, c.Channels, {}};
    level.Values.resize(std::size_t{c.Width} * c.Height * c.Channels);
    std::vector<uint8_t> line(std::size_t{c.Width} * c.Channels);
    for (uint32_t y = 0; y < c.Height; ++y) {
      for (uint32_t x = 0; x < c.Width; ++x)
        for (int ch = 0; ch < c.Channels; ++ch) {
          // The alpha ramp starts at 0 in the top left corner, so fully transparent pixels are
          // among the input.
          const uint8_t v =
              ch == 3 ? static_cast<uint8_t>((x * 37 + y * 11) % 256) : Source(x, y, ch);
          line[std::size_t{x} * c.Channels + ch] = v;
          level.At(x, y, ch) = v;
        }
      // The same buffer is refilled for the next line, so this relies on PushLine being done with
      // it on return.
      pyramid.PushLine(line.data());
    }
    // Alpha itself stays as it is. A colour of 200 at alpha 51 becomes 200 * 51 / 255 = 40.
    if (c.Channels == 4)  // the reference filters premultiplied values
      for (std::size_t i = 0; i < level.Values.size(); i += 4)
        for (int ch = 0; ch < 3; ++ch) level.Values[i + ch] *= level.Values[i + 3] / 255.0;

    std::size_t expectedTiles = 0;
    for (const TLevelPlan& plane : plan.Levels) {
      expectedTiles += std::size_t{plane.Columns} * plane.Rows;
      // Each reference level comes from the reference above it, never from the tiles, so the
      // plan's levels must be walked from full resolution down. A width of 150 goes 75, 38, 19 and
      // so on.
      if (plane.Index > 0) level = HalveReference(level, c.Filter);
      ASSERT_EQ(level.Width, plane.Width);
      double worst = 0;
      for (uint32_t row = 0; row < plane.Rows; ++row)
        for (uint32_t column = 0; column < plane.Columns; ++column) {
          const auto found = tiles.find({plane.Index, column, row});
          ASSERT_NE(found, tiles.end()) << plane.Index << " " << column << " " << row;
          const TCutTile& tile = found->second;
          // The box places the tile in its level: pixel x, y of the tile is box.X + x, box.Y + y
          // of the reference.
          const TTileBox box = TileBox(plan, plane, column, row);
          // The whole level's picture holds the very pixels of its tiles.
          if (plan.WholeLevel == plane.Index && wholes.size() == 1) {
            // Compared row by row, since a row of the tile is tile.Width pixels long and a row of
            // the whole picture plane.Width.
            for (uint32_t y = 0; y < box.Height; ++y)
              EXPECT_EQ(0, std::memcmp(
                               &tile.Pixels[std::size_t{y} * tile.Width * c.Channels],
                               &wholes[0].Pixels[((std::size_t{box.Y} + y) * plane.Width + box.X) *
                                                 c.Channels],
                               std::size_t{box.Width} * c.Channels));
          }
          EXPECT_EQ(tile.Width, plan.Padded ? plan.TileSize : box.Width);
          EXPECT_EQ(tile.Height, plan.Padded ? plan.TileSize : box.Height);
          for (uint32_t y = 0; y < tile.Height; ++y)
            for (uint32_t x = 0; x < tile.Width; ++x) {
              const uint8_t* got = &tile.Pixels[(std::size_t{y} * tile.Width + x) * c.Channels];
              if (x >= box.Width || y >= box.Height) {  // padding
                EXPECT_EQ(got[0], 10);
                EXPECT_EQ(got[2], 30);
                continue;
              }
              const double alpha = c.Channels == 4 ? level.At(box.X + x, box.Y + y, 3) : 255;
              for (int ch = 0; ch < c.Channels; ++ch) {
                double want = level.At(box.X + x, box.Y + y, ch);
                if (ch < 3 && c.Channels == 4) {
                  // An alpha under 0.5 rounds to 0, where no colour can be recovered and the
                  // division below could be by zero. Alpha itself is still compared, as ch == 3
                  // does not come this way.
                  if (std::lround(alpha) <= 0) continue;  // colour of nothing
                  // Undoes the premultiplying: 40 at alpha 51 is 200 again. The error is then
                  // weighted by 51 / 255 * 4 = 0.8, and counts in full from an alpha of about 64.
                  want = want * 255 / alpha;
                  // Unpremultiplying a faint pixel magnifies the rounding of its alpha.
                  worst = std::max(worst, std::fabs(got[ch] - std::clamp(want, 0.0, 255.0)) *
                                              std::min(1.0, alpha / 255.0 * 4));
                  continue;
                }
                worst = std::max(worst, std::fabs(got[ch] - std::clamp(want, 0.0, 255.0)));
              }
            }
        }
      // Rounding to a byte costs up to 0.5. The rest is a small allowance that grows with each
      // halving, so level 3 may be off by 0.516.
      EXPECT_LE(worst, 0.51 + 0.002 * plane.Index) << "level " << plane.Index;
    }
    EXPECT_EQ(tiles.size(), expectedTiles);
    // Has to stop the test on failure, because wholes[0] is read next.
    ASSERT_EQ(wholes.size(), plan.WholeLevel ? 1u : 0u);
    if (plan.WholeLevel) {
      EXPECT_EQ(wholes[0].Level, *plan.WholeLevel);
      EXPECT_EQ(wholes[0].Width, plan.Levels[*plan.WholeLevel].Width);
      EXPECT_EQ(wholes[0].Height, plan.Levels[*plan.WholeLevel].Height);
    }
  }
}

// Wide enough that each band's lines are shared out, with tile rows that end bands between
// the bands' own ends; wider still, with many workers, lines are shared out by slabs of
// columns too, on several levels.
TEST(PixelPyramid, AnyNumberOfWorkersGivesTheSameTilesInTheSameOrderAndState) {
  // Hides the TCase of the namespace within this test.
  struct TCase {
    int channels;
    uint32_t width, height;
    int most;  // workers of the last run
  };
  for (const TCase& c : {TCase{3, 2500, 333, 5}, TCase{4, 2500, 333, 5}, TCase{3, 13001, 160, 8},
                         TCase{4, 13001, 160, 8}}) {
    const int channels = c.channels;
    SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(c.width) + " wide");
    TJobSettings settings;
    settings.TileSize = 50;
    settings.Format = channels == 4 ? "png" : "jpeg";
    const TPyramidPlan plan = FindPixelLayout("dzi")->Plan(c.width, c.height, settings);
    std::vector<uint8_t> line(std::size_t{plan.Width} * channels);
    const auto run = [&](int threads, uint32_t saveAt, std::vector<uint8_t>* state) {
      std::vector<std::vector<uint8_t>> tiles;
      // Declared before the pyramid that points to it, so it is destroyed after it.
      TWorkerPool pool(threads);
      TPixelPyramid pyramid(
          plan, channels, 3, {0, 0, 0}, WholeSpan(plan),
          [&](TCutTile&& tile) {
            tiles.emplace_back(tile.Pixels.get(), tile.Pixels.get() + tile.Size);
            // The level is appended to the pixels, so comparing two lists compares bytes, levels
            // and order at once.
            tiles.back().push_back(static_cast<uint8_t>(tile.Level));
          },
          {}, &pool);
      for (uint32_t y = 0; y < plan.Height; ++y) {
        if (y == saveAt) *state = pyramid.SaveState();
        for (uint32_t x = 0; x < plan.Width; ++x)
          for (int c = 0; c < channels; ++c) line[std::size_t{x} * channels + c] = Source(x, y, c);
        pyramid.PushLine(line.data());
      }
      EXPECT_TRUE(pyramid.Done());
      return tiles;
    };
    std::vector<uint8_t> alone, shared;
    const auto one = run(1, 123, &alone);
    EXPECT_EQ(run(2, 123, &shared), one);
    EXPECT_EQ(shared, alone);
    // Saved at another line than the state of the single worker, so only the tiles are compared
    // here.
    EXPECT_EQ(run(c.most, 7, &shared), one);
  }
}

// Taken by the workers while lines go on coming (at a tile row's end, and mid-band), a state
// is the one a builder alone takes at that line, and counts the tiles it has handed out.
TEST(PixelPyramid, AStateTakenLaterIsTheOneTakenAtOnce) {
  TJobSettings settings;
  settings.TileSize = 50;
  const TPyramidPlan plan = FindPixelLayout("dzi")->Plan(2500, 333, settings);
  std::vector<uint8_t> line(std::size_t{plan.Width} * 3);
  // With the dzi overlap of 1, the second row of tiles of 50 ends once 2 * 50 + 1 = 101 lines are
  // in; 123 falls inside a row.
  for (const uint32_t saveAt : {101u, 123u}) {
    SCOPED_TRACE(saveAt);
    std::size_t tilesThen = 0;
    std::vector<uint8_t> wanted;
    std::size_t tiles = 0;
    const auto feed = [&](TPixelPyramid& pyramid, uint32_t from, uint32_t to) {
      for (uint32_t y = from; y < to; ++y) {
        for (uint32_t x = 0; x < plan.Width; ++x)
          for (int c = 0; c < 3; ++c) line[std::size_t{x} * 3 + c] = Source(x, y, c);
        pyramid.PushLine(line.data());
      }
    };
    const auto count = [&](TCutTile&&) { ++tiles; };
    TPixelPyramid alone(plan, 3, 3, {0, 0, 0}, WholeSpan(plan), count);
    feed(alone, 0, saveAt);
    wanted = alone.SaveState();
    tilesThen = tiles;

    // Both builders count into the same variable, so it starts again from 0.
    tiles = 0;
    TWorkerPool pool(5);
    TPixelPyramid shared(plan, 3, 3, {0, 0, 0}, WholeSpan(plan), count, {}, &pool);
    feed(shared, 0, saveAt);
    std::vector<uint8_t> taken;
    uint64_t size = 0, cut = 0;
    // The callback writes to locals of this loop, which therefore may be read only after
    // WaitForState. The state arrives in pieces that are joined in the order they come.
    const uint64_t ticket = shared.SaveStateLater(
        [&](uint64_t bytes, uint64_t tilesCut, const TPixelPyramid::TStatePieces& pieces) {
          size = bytes;
          cut = tilesCut;
          pieces([&](const void* data, std::size_t n) {
            taken.insert(taken.end(), static_cast<const uint8_t*>(data),
                         static_cast<const uint8_t*>(data) + n);
          });
        });
    // These lines come after the request and must leave no trace in the state.
    feed(shared, saveAt, std::min(plan.Height, saveAt + 40));
    shared.WaitForState(ticket);
    EXPECT_TRUE(shared.StateSaved(ticket));
    EXPECT_EQ(size, wanted.size());
    EXPECT_TRUE(taken == wanted);
    EXPECT_EQ(cut, tilesThen);
  }
}

// A state taken after any line, with every filter, goes on in a new builder to the tiles of
// one run. With the nearest filter the next halved line may need no line kept at all: the
// first kept is then the next to come.
TEST(PixelPyramid, AStateTakenAfterAnyLineGoesOnAsOneRun) {
  TJobSettings settings;
  settings.TileSize = 16;
  const TPyramidPlan plan = FindPixelLayout("dzi")->Plan(40, 37, settings);
  std::vector<uint8_t> line(std::size_t{plan.Width} * 3);
  const auto feed = [&](TPixelPyramid& pyramid, uint32_t from, uint32_t to) {
    for (uint32_t y = from; y < to; ++y) {
      for (uint32_t x = 0; x < plan.Width; ++x)
        for (int c = 0; c < 3; ++c) line[std::size_t{x} * 3 + c] = Source(x, y, c);
      pyramid.PushLine(line.data());
    }
  };
  for (int filter = 0; filter <= 3; ++filter) {
    std::vector<std::vector<uint8_t>> tiles;
    // Every builder made here appends to the one list, so the tiles of the second builder follow
    // those of the first as in a single run.
    const auto make = [&] {
      return std::make_unique<TPixelPyramid>(
          plan, 3, filter, std::array<uint8_t, 3>{0, 0, 0}, WholeSpan(plan),
          [&](TCutTile&& tile) {
            tiles.emplace_back(tile.Pixels.get(), tile.Pixels.get() + tile.Size);
          },
          TPixelPyramid::TLineOut{}, nullptr);
    };
    auto whole = make();
    feed(*whole, 0, plan.Height);
    const auto wanted = tiles;
    for (uint32_t saveAt = 1; saveAt < plan.Height; ++saveAt) {
      SCOPED_TRACE("filter " + std::to_string(filter) + ", state after line " +
                   std::to_string(saveAt));
      tiles.clear();
      auto first = make();
      feed(*first, 0, saveAt);
      const std::vector<uint8_t> state = first->SaveState();
      auto second = make();
      // The new builder is restored before it gets any line, and then goes on with line saveAt,
      // the first one the state does not include.
      ASSERT_TRUE(second->RestoreState(state));
      feed(*second, saveAt, plan.Height);
      EXPECT_TRUE(second->Done());
      EXPECT_TRUE(tiles == wanted);
    }
  }
}

TEST(PixelPyramid, MemoryDependsOnTheWidthNotTheHeight) {
  TJobSettings settings;
  const TPixelLayout& dzi = *FindPixelLayout("dzi");
  const uint64_t short_ = TPixelPyramid::MemoryBound(dzi.Plan(100000, 1000, settings), 3, 3);
  const uint64_t tall = TPixelPyramid::MemoryBound(dzi.Plan(100000, 1000000, settings), 3, 3);
  // A thousand times the height adds only three small levels, 21 instead of 18, so the bound may
  // grow by less than a tenth.
  EXPECT_LT(tall, short_ * 11 / 10);
  // A band of 256 lines at full resolution, and about as much for all the levels below, with
  // the lines of a band of work in float at every level.
  EXPECT_GT(tall, 256u * 100000 * 3);
  // The first term is twice the 76.8 million bytes of the full resolution band; the others allow
  // for lines held as four-byte floats.
  EXPECT_LT(tall, 2 * 256u * 100000 * 3 + 30u * 50000 * 3 * 4 * 2 +
                      3u * TPixelPyramid::kBandLines * 100000 * 3 * 4);
}

}  // namespace
}  // namespace ardentile
