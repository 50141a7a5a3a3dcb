#pragma once

#include <optional>

namespace ardentile {

// The command line of the layouts built from pixels (--layout dzi|iiif|xyz): when the
// arguments name one of them, parses them all, runs the job and returns the exit status;
// otherwise returns nothing and leaves the arguments to the window layouts' command line.
std::optional<int> RunPyramidCommand(int argc, char** argv);

}  // namespace ardentile
