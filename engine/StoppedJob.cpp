#include "engine/StoppedJob.h"

#include <stdexcept>

#include "engine/JobFolder.h"
#include "engine/JobState.h"
#include "engine/PixelPyramid.h"
#include "layouts/Layout.h"
#include "layouts/PyramidFiles.h"

namespace ardentile {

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
  TStoppedJob stopped;
  stopped.TilesWritten = saved.State->Marks.Tiles;
  for (const TLevelPlan& level : plan->Levels)
    stopped.Tiles += uint64_t{level.Columns} * level.Rows;
  if (plan->WholeLevel) ++stopped.Tiles;
  return stopped;
}

}  // namespace ardentile
