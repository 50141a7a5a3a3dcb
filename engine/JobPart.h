#pragma once

#include <cstdint>

namespace ardentile {

// Which part of a job one run does: the whole job, one band of its full-resolution tile
// rows with the lower-level tiles that lie wholly inside it (a shard), or what no shard
// could do once all have finished (the merge); and whether it continues earlier work in
// the folder instead of starting over.
struct TJobPart {
  bool Resume = false;
  uint32_t Shard = 0;   // 1 to Shards for a shard, else 0
  uint32_t Shards = 0;  // the shard count of a shard or a merge, else 0
  bool Merge = false;

  bool IsShard() const { return Shard != 0; }
  bool IsWhole() const { return Shards == 0; }
};

// Full-resolution tile rows First to End - 1.
struct TRowBand {
  uint32_t First = 0;
  uint32_t End = 0;
};

// Band `shard` of `shards` over `rows` tile rows: the rows split as evenly as whole rows go.
TRowBand ShardBand(uint32_t rows, uint32_t shard, uint32_t shards);

// Whether tile row y of the level `passes` halvings below full resolution is made from
// full-resolution rows inside the band alone (a grid of `rows` full-resolution rows).
bool RowInsideBand(uint32_t y, uint32_t passes, uint32_t rows, TRowBand band);

// Whether this part of the job builds tile row y of the level `passes` halvings below full
// resolution: a whole job every row, a shard the rows inside its band, the merge the rest.
bool BuildsLevelRow(const TJobPart& part, uint32_t y, uint32_t passes, uint32_t rows);

}  // namespace ardentile
