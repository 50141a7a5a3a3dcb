#include "engine/StoppedJob.h"

#include <algorithm>
#include <stdexcept>

#include "engine/HalvingFilter.h"
#include "engine/JobFolder.h"
#include "engine/JobState.h"
#include "engine/PixelPyramid.h"
#include "engine/PyramidSpan.h"
#include "layouts/Layout.h"
#include "layouts/PyramidFiles.h"

namespace ardentile {
namespace {

// The tile files of the rows the saved builder had cut. The state counts the tiles cut,
// those the layout writes nowhere too (beside a centred image, outside a zoom range): a
// builder of the plan that takes it up tells the rows. Its lines have 3 or 4 channels, as the
// job found the input; nothing when it fits neither.
std::optional<uint64_t> FilesCut(const TPyramidPlan& plan, const TJobSettings& settings,
                                 const std::vector<uint8_t>& state) {
  for (const int channels : {3, 4}) {
    TPixelPyramid pyramid(plan, channels, settings.Filter, settings.Background,
                          SpanOf(plan, HalvingKernel(settings.Filter), TJobPart{}),
                          [](TCutTile&&) {});
    if (!pyramid.RestoreState(state)) continue;
    uint64_t files = 0;
    for (const TLevelPlan& level : plan.Levels)
      files += WrittenTiles(plan, level, 0, std::min(pyramid.TileRowsCut(level.Index), level.Rows));
    return files;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TStoppedJob> FindStoppedJob(const TJobSettings& settings, const TVorel& source) {
  const TPixelLayout* layout = FindPixelLayout(settings.Layout);
  // A job that skips blank tiles runs whole, so its Resume would be refused.
  if (layout == nullptr || settings.Container != TContainer::Folder || settings.SkipBlanks >= 0 ||
      !source.Valid || settings.Output.empty())
    return std::nullopt;
  std::optional<TPyramidPlan> plan;
  try {
    plan = layout->Plan(source.Width, source.Height, settings);
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // the job itself refuses these settings
  }
  const std::string folder = (settings.Output / "").string();
  // The record the job would write, as the job makes it.
  const TJobRecord wanted =
      PyramidJobRecord(*layout, *plan, settings.Input, !source.IccProfile.empty());
  const std::optional<TJobRecord> recorded = ReadJobRecord(folder);
  if (!recorded || recorded->Shards != 0 || !SameJob(*recorded, wanted)) return std::nullopt;
  // Four channels bound what either kind of line takes.
  const uint64_t bound =
      TPixelPyramid::MemoryBound(*plan, 4, settings.Filter) + (uint64_t{1} << 16);
  const TStateReading saved = ReadState(folder + kJobStateName, FormatJobRecord(wanted), bound);
  if (!saved.State) return std::nullopt;
  const std::optional<uint64_t> written = FilesCut(*plan, settings, saved.State->Pyramid);
  if (!written) return std::nullopt;
  TStoppedJob stopped;
  stopped.TilesWritten = *written;
  for (const TLevelPlan& level : plan->Levels)
    stopped.Tiles += WrittenTiles(*plan, level, 0, level.Rows);
  if (plan->WholeLevel) ++stopped.Tiles;
  return stopped;
}

}  // namespace ardentile
