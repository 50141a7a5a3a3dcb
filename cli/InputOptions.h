#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "source/InputReader.h"
#include "source/VorelManager.h"

namespace ardentile {

// What the command line says about reading its input.
struct TInputSettings {
  std::array<uint8_t, 3> Background{255, 255, 255};
  bool KeepColours = false;
  uint32_t Page = 1;
  std::vector<uint32_t> Channels;
};

// --background, --keep-colours, --page and --channels.
void AddInputOptions(CLI::App& app, TInputSettings& settings);

// The command line's acceptance: every reader, by content, converted to 8-bit sRGB.
TInputPolicy InputPolicy(const TInputSettings& settings);

// The part of the input the options ask for, as the job's settings name it (InputPart).
std::string InputPart(const TInputSettings& settings);

// Before the job: the background to the reader.
void ApplyInputSettings(const TInputSettings& settings, TVorel& vorel);

// A colour as a name (white, black, grey), #RRGGBB, RRGGBB, #RGB or R,G,B (0 to 255 each).
bool ParseColour(const std::string& text, std::array<uint8_t, 3>& rgb);

}  // namespace ardentile
