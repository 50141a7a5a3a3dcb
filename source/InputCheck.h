#pragma once

#include <string>

#include "source/InputReader.h"
#include "source/MessageHost.h"
#include "source/VorelManager.h"

namespace ardentile {

constexpr uint32_t kMaxImageSide = 1000000;

// Sets the reader's file name, runs the header check that the extension names (.kro,
// .raw, .tif, .tiff, in any case) and applies the acceptance limits: at most 1,000,000
// pixels a side and 8 bits a sample. Returns whether the image may be tiled. A policy with
// AnyFormat (the command line) chooses among all the readers by content instead and takes 16-bit
// images as 8-bit.
bool CheckInputFile(TVorel& vorel, const std::string& path, TMessageHost& host,
                    TRawInfoProvider& rawInfo, const TInputPolicy& policy = TInputPolicy{});

}  // namespace ardentile
