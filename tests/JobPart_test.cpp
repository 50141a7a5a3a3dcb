#include "engine/JobPart.h"

#include <gtest/gtest.h>

#include <vector>

namespace ardentile {
namespace {

TEST(ShardBand, SplitsTheRowsEvenlyWithoutGapOrOverlap) {
  const struct {
    uint32_t rows, shards;
    std::vector<uint32_t> sizes;
  } cases[] = {
      {7, 4, {1, 2, 2, 2}},          {8, 4, {2, 2, 2, 2}}, {1, 1, {1}},
      {3, 5, {0, 1, 0, 1, 1}},  // more shards than rows: some have nothing to do
      {7813, 3, {2604, 2604, 2605}},
  };
  for (const auto& c : cases) {
    uint32_t next = 0;
    for (uint32_t k = 1; k <= c.shards; ++k) {
      const TRowBand band = ShardBand(c.rows, k, c.shards);
      EXPECT_EQ(band.First, next) << c.rows << " rows, shard " << k << "/" << c.shards;
      EXPECT_EQ(band.End - band.First, c.sizes[k - 1]) << c.rows << " rows, shard " << k;
      next = band.End;
    }
    EXPECT_EQ(next, c.rows);
  }
}

// Every tile row of every level is built exactly once: by the one shard whose band holds
// all the full-resolution rows it is made from, else by the merge. A whole job builds all.
TEST(BuildsLevelRow, EachRowOfEachLevelByExactlyOnePart) {
  for (const uint32_t rows : {1u, 2u, 7u, 9u, 16u, 31u, 125u}) {
    for (const uint32_t shards : {1u, 2u, 3u, 4u, 9u, 40u}) {
      uint32_t levelRows = rows;
      for (uint32_t pass = 1; pass <= 9; ++pass) {
        levelRows = (levelRows + 1) / 2;
        for (uint32_t y = 0; y < levelRows; ++y) {
          const uint64_t first = static_cast<uint64_t>(y) << pass;
          const uint64_t end = std::min<uint64_t>((static_cast<uint64_t>(y) + 1) << pass, rows);
          int builders = 0;
          for (uint32_t k = 1; k <= shards; ++k) {
            if (!BuildsLevelRow({false, k, shards, false}, y, pass, rows)) continue;
            ++builders;
            const TRowBand band = ShardBand(rows, k, shards);
            EXPECT_TRUE(first >= band.First && end <= band.End)
                << "shard " << k << "/" << shards << " builds row " << y << " of pass " << pass
                << " from rows outside its band, " << rows << " rows";
          }
          if (BuildsLevelRow({false, 0, shards, true}, y, pass, rows)) ++builders;
          EXPECT_EQ(builders, 1) << "row " << y << " of pass " << pass << ", " << rows << " rows, "
                                 << shards << " shards";
          EXPECT_TRUE(BuildsLevelRow({}, y, pass, rows));
        }
      }
    }
  }
}

TEST(BuildsLevelRow, AShardKeepsTheLevelsOfItsBandUntilTheyReachBeyondIt) {
  // 16 rows in 2 shards of 8: four passes stay inside a band, the fifth needs both.
  const TJobPart second{false, 2, 2, false};
  EXPECT_TRUE(BuildsLevelRow(second, 1, 3, 16));   // rows 8 to 15
  EXPECT_FALSE(BuildsLevelRow(second, 0, 4, 16));  // rows 0 to 15
  EXPECT_TRUE(BuildsLevelRow({false, 0, 2, true}, 0, 4, 16));
  EXPECT_FALSE(BuildsLevelRow({false, 0, 2, true}, 1, 3, 16));
}

}  // namespace
}  // namespace ardentile
