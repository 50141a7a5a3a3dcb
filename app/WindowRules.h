#pragma once

#include <string>
#include <vector>

#include "app/Platform.h"
#include "engine/JobHost.h"

namespace ardentile {

inline constexpr char kProgramCaption[] = "Ardentile 2.0.0";

// The input file dialog's filter list, first entry selected.
const std::vector<TFileFilter>& InputFileFilters();

// A chosen folder as the window keeps it: ending in the separator unless it is empty.
std::string FolderText(const std::string& folder);

// The folder part of a file path, ending in the separator.
std::string FolderOfFile(const std::string& path);

// The file name without its folder.
std::string FileNameOnly(const std::string& path);

// Left edge that centres a box of boxWidth over a window (frame left and frame width); the
// halving truncates toward zero.
int AboutLeft(int windowLeft, int windowWidth, int boxWidth);
inline constexpr int kAboutTopOffset = 45;

}  // namespace ardentile
