#pragma once

#include <string>
#include <vector>

#include "app/Platform.h"
#include "engine/StoppedJob.h"
#include "layouts/Layout.h"
#include "source/VorelManager.h"

namespace ardentile {

inline constexpr char kProgramCaption[] = "Ardentile 2.0.0";

// The input file dialog's filter list, first entry selected: every image the readers know,
// then the window's first four kinds.
const std::vector<TFileFilter>& InputFileFilters();

// The bits a sample of the chosen image as its file holds them: a 16-bit image shows 16,
// though the job gets its lines narrowed to 8.
int ShownBits(const TVorel& vorel);

// A chosen folder as the window keeps it: ending in the separator unless it is empty.
std::string FolderText(const std::string& folder);

// The folder part of a file path, ending in the separator.
std::string FolderOfFile(const std::string& path);

// The file name without its folder.
std::string FileNameOnly(const std::string& path);

// Whether the tile-size box holds one of the sizes a job takes as they are, compared as
// text: "0256" is not 256.
bool IsAcceptedTileSize(const std::string& text);

// What Split asks when the output folder holds the job stopped part way, and its answers:
// continue it, start over, or neither.
std::string ContinueQuestion(const TStoppedJob& stopped);
inline const std::vector<std::string> kContinueAnswers{"Continue", "Start over", "Cancel"};

// Left edge that centres a box of boxWidth over a window (frame left and frame width); the
// halving truncates toward zero.
int AboutLeft(int windowLeft, int windowWidth, int boxWidth);
inline constexpr int kAboutTopOffset = 45;

}  // namespace ardentile
