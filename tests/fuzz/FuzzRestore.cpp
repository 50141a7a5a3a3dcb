// A builder's saved state on arbitrary bytes: the checksum of a state file is no guard
// against a folder made to hold a crafted one. A state the builder takes must let it finish.
#include <cstdlib>
#include <vector>

#include "engine/PixelPyramid.h"
#include "tests/fuzz/FuzzJobFiles.h"

using namespace ardentile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const TPyramidPlan plan = fuzz::StatePlan();
  TPixelPyramid pyramid = fuzz::StateBuilder(plan, [](TCutTile&&) {});
  if (!pyramid.RestoreState(std::vector<uint8_t>(data, data + size))) return 0;
  const std::vector<uint8_t> line(std::size_t{plan.Width} * fuzz::kStateChannels, 128);
  for (uint32_t y = pyramid.LinesReceived(); y < plan.Height; ++y) pyramid.PushLine(line.data());
  if (!pyramid.Done()) std::abort();
  return 0;
}
