#pragma once

#include "layouts/SourceProperties.h"
#include "source/VorelManager.h"

namespace ardentile {

// What a job asked for the input's properties (--properties) writes of any input beside
// the descriptor, before what its reader tells of it: its size as tiled, its format, bits a
// sample and channels as stored, its transparency, its colour profile and its orientation.
TSourceProperties InputProperties(const TVorel& vorel);

// The properties a job writes: InputProperties when asked for, then the reader's own (a
// slide's vendor, scale and objective), which a job writes whenever there are any.
TSourceProperties JobProperties(const TVorel& vorel, bool asked);

}  // namespace ardentile
