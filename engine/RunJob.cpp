#include "engine/RunJob.h"

#include <algorithm>
#include <cstdio>

#include "engine/PyramidJob.h"
#include "engine/TilingJob.h"
#include "layouts/PyramidLayout.h"

namespace ardentile {

TJobResult RunJob(const TJobSettings& settings, TVorel& source, TJobEvents& events,
                  const TJobPart& part, const TOutputOpener& opener) {
  // The pixel layouts build every level from the lines of the image; the others cut tiles
  // and halve them.
  if (FindPyramidLayout(settings.Layout) != nullptr)
    return TPyramidJob(source, events, settings, part).Run();
  return TTilingJob(source, events, settings, part, opener).Run();
}

std::string FormatElapsed(int64_t milliseconds) {
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000 % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace ardentile
