#pragma once

#include <cstdint>
#include <vector>

#include "engine/HalvingFilter.h"
#include "engine/JobPart.h"
#include "layouts/Layout.h"

namespace ardentile {

// The part of a pyramid one run of a pixel job makes. A whole job pushes every line of full
// resolution and cuts every tile. A shard pushes the lines of its band of full resolution,
// with the margin its filters and overlap reach into the bands beside it, cuts the tile
// rows of its band in the levels down to the split level, and hands out the lines of the
// split level that fall in its band, unrounded, for the merge. The merge pushes those lines
// of every shard, in order, and cuts the tiles of the levels below the split level.
struct TPyramidSpan {
  uint32_t EntryLevel = 0;  // the level whose lines are pushed
  uint32_t EntryLine = 0;   // the first line pushed
  uint32_t EndLevel = 0;    // levels EntryLevel to EndLevel - 1 are made
  // Per level of the plan: the tile rows cut (an empty band cuts none).
  std::vector<TRowBand> TileRows;
  // Lines of level EndLevel - 1 handed out unrounded; an empty band hands out none.
  TRowBand OutLines;
  // Whether the plan's whole level is cut whole here: a shard makes only a band of it.
  bool CutsWhole = true;
};

TPyramidSpan WholeSpan(const TPyramidPlan& plan);

// The level whose lines the shards hand to the merge: the smallest one that still has a
// few whole tile rows for every shard, so that the merge and the lines handed to it stay
// small while the shards' bands stay even; never one below the plan's whole level, which
// only the merge sees whole.
uint32_t SplitLevel(const TPyramidPlan& plan, uint32_t shards);

// Shard `shard` (1 to shards) of a job split into `shards`.
TPyramidSpan ShardSpan(const TPyramidPlan& plan, const THalvingKernel& kernel, uint32_t shard,
                       uint32_t shards);

// Lines of the split level that shard `shard` hands out.
TRowBand ShardLines(const TPyramidPlan& plan, uint32_t shard, uint32_t shards);

// The merge of a job split into `shards`.
TPyramidSpan MergeSpan(const TPyramidPlan& plan, uint32_t shards);

// The span of one run of a job.
TPyramidSpan SpanOf(const TPyramidPlan& plan, const THalvingKernel& kernel, const TJobPart& part);

}  // namespace ardentile
