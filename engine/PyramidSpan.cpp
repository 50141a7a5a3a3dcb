#include "engine/PyramidSpan.h"

#include <algorithm>

namespace ardentile {
namespace {

// The split level's units: groups of tile rows of that level, shared out as evenly as whole
// units go. Unit u covers full-resolution lines u·T·2^m to (u + 1)·T·2^m - 1, which are
// whole tile rows of every level down to m, so no tile row of those levels straddles two
// shards.
struct TUnits {
  uint32_t Level = 0;
  uint64_t Count = 0;
  uint64_t First = 0;
  uint64_t End = 0;
};

TUnits UnitsOf(const TPyramidPlan& plan, uint32_t shard, uint32_t shards) {
  TUnits units;
  units.Level = SplitLevel(plan, shards);
  units.Count = plan.Levels[units.Level].Rows;
  units.First = units.Count * (shard - 1) / shards;
  units.End = units.Count * shard / shards;
  return units;
}

}  // namespace

TPyramidSpan WholeSpan(const TPyramidPlan& plan) {
  TPyramidSpan span;
  span.EndLevel = static_cast<uint32_t>(plan.Levels.size());
  for (const TLevelPlan& level : plan.Levels) span.TileRows.push_back({0, level.Rows});
  return span;
}

uint32_t SplitLevel(const TPyramidPlan& plan, uint32_t shards) {
  // Four units a shard at least, so that the partial last unit and the rounding of the
  // share leave the shards within about a quarter of each other.
  uint32_t level = 0;
  while (level + 1 < plan.Levels.size() && plan.Levels[level + 1].Rows >= uint64_t{4} * shards &&
         (!plan.WholeLevel || level < *plan.WholeLevel))
    ++level;
  return level;
}

TRowBand ShardLines(const TPyramidPlan& plan, uint32_t shard, uint32_t shards) {
  const TUnits units = UnitsOf(plan, shard, shards);
  const uint64_t height = plan.Levels[units.Level].Height;
  return {static_cast<uint32_t>(std::min(units.First * plan.TileSize, height)),
          static_cast<uint32_t>(std::min(units.End * plan.TileSize, height))};
}

TPyramidSpan ShardSpan(const TPyramidPlan& plan, const THalvingKernel& kernel, uint32_t shard,
                       uint32_t shards) {
  const TUnits units = UnitsOf(plan, shard, shards);
  const uint32_t m = units.Level;
  TPyramidSpan span;
  span.EndLevel = m + 1;
  span.TileRows.assign(plan.Levels.size(), TRowBand{});
  span.OutLines = ShardLines(plan, shard, shards);
  span.CutsWhole = false;
  if (units.First == units.End) return span;
  // The first line each level needs: its tile rows' overlap above, and what the level
  // below it reads through the filter. A level whose first row is the image's first needs
  // everything from the top.
  std::vector<int64_t> start(m + 1, 0);
  for (int64_t k = m; k >= 0; --k) {
    const TLevelPlan& level = plan.Levels[static_cast<std::size_t>(k)];
    const uint64_t first = units.First << (m - k);
    const uint64_t end = std::min<uint64_t>(units.End << (m - k), level.Rows);
    span.TileRows[static_cast<std::size_t>(k)] = {
        static_cast<uint32_t>(std::min<uint64_t>(first, end)), static_cast<uint32_t>(end)};
    int64_t need = first == 0 ? 0
                              : std::max<int64_t>(0, static_cast<int64_t>(first * plan.TileSize) -
                                                         static_cast<int64_t>(plan.Overlap));
    if (k < static_cast<int64_t>(m))
      need = std::min<int64_t>(
          need, std::max<int64_t>(0, 2 * start[static_cast<std::size_t>(k + 1)] + kernel.First));
    start[static_cast<std::size_t>(k)] = need;
  }
  span.EntryLine = static_cast<uint32_t>(start[0]);
  return span;
}

TPyramidSpan MergeSpan(const TPyramidPlan& plan, uint32_t shards) {
  const uint32_t m = SplitLevel(plan, shards);
  TPyramidSpan span = WholeSpan(plan);
  span.EntryLevel = m;
  span.TileRows[m] = {};
  return span;
}

TPyramidSpan SpanOf(const TPyramidPlan& plan, const THalvingKernel& kernel, const TJobPart& part) {
  if (part.IsShard()) return ShardSpan(plan, kernel, part.Shard, part.Shards);
  if (part.Merge) return MergeSpan(plan, part.Shards);
  return WholeSpan(plan);
}

}  // namespace ardentile
