#include "engine/JobPart.h"

#include <algorithm>

namespace ardentile {

TRowBand ShardBand(uint32_t rows, uint32_t shard, uint32_t shards) {
  if (shards == 0 || shard == 0 || shard > shards) return {};
  const auto edge = [&](uint32_t k) {
    return static_cast<uint32_t>(static_cast<uint64_t>(rows) * k / shards);
  };
  return {edge(shard - 1), edge(shard)};
}

bool RowInsideBand(uint32_t y, uint32_t passes, uint32_t rows, TRowBand band) {
  // Halving rounds up, so row y of a level covers the full-resolution rows y·2^p to
  // (y + 1)·2^p - 1, cut at the grid's end.
  if (passes >= 40) return band.First == 0 && band.End >= rows;
  const uint64_t first = static_cast<uint64_t>(y) << passes;
  const uint64_t end = std::min<uint64_t>((static_cast<uint64_t>(y) + 1) << passes, rows);
  return first >= band.First && end <= band.End && first < end;
}

bool BuildsLevelRow(const TJobPart& part, uint32_t y, uint32_t passes, uint32_t rows) {
  if (part.IsShard())
    return RowInsideBand(y, passes, rows, ShardBand(rows, part.Shard, part.Shards));
  if (!part.Merge) return true;
  // The band that holds the row's first full-resolution row is the only one it can lie in.
  const uint64_t first = passes >= 40 ? 0 : static_cast<uint64_t>(y) << passes;
  if (first >= rows) return true;
  auto k = static_cast<uint32_t>(first * part.Shards / rows);  // band k + 1 starts at or before it
  while (k + 1 < part.Shards && ShardBand(rows, k + 2, part.Shards).First <= first) ++k;
  return !RowInsideBand(y, passes, rows, ShardBand(rows, k + 1, part.Shards));
}

}  // namespace ardentile
