#include "engine/RunJob.h"

#include <algorithm>
#include <cstdio>

#include "engine/Job.h"
#include "engine/WorkerPool.h"

namespace ardentile {

TJobResult RunJob(const TJobSettings& settings, TVorel& source, TJobEvents& events,
                  const TJobPart& part, const TOutputOpener& opener) {
  // A reader that decodes on threads of its own takes as many as the job is given.
  source.Threads = settings.Threads > 0 ? static_cast<unsigned>(settings.Threads) : UsableCores();
  return TJob(source, events, settings, part, opener).Run();
}

std::string FormatElapsed(int64_t milliseconds) {
  // Negative input counts as zero; 90061000 ms is 90061 s, which leaves 3661 without the whole day
  // and gives "01:01:01".
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000 % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace ardentile
