#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layouts/JobFiles.h"

namespace ardentile {

// n in five digits with leading zeros; below 0 or above 99999 counts as 0.
std::string Pad5(int32_t n);

// PanoJS tile name: prefix + level + "_" + column + "_" + row, each in five digits.
std::string PanoJSTileName(const std::string& prefix, int32_t level, int32_t column, int32_t row);

// Fills the two marked lines of output folder + "PanoJS.html" (the page the archive
// just unpacked): the viewer call and the heading. Throws when the page cannot be read
// or written.
void WritePanoJSPage(const std::string& outputDir, const std::string& levelZeroPrefix,
                     uint32_t width, uint32_t height, uint32_t tileWidth);

struct TTileJobState;
// The levels, folder and full-resolution tile names PanoJS and None share.
void PanoJSLevels(TTileJobState& state);
void PreparePanoJSTiles(TTileJobState& state);
std::string PanoJSLevelZeroName(const TTileJobState& state, uint32_t column, uint32_t row);
// Index of the first line holding the marker, or -1.
int FindMarkerLine(const std::vector<std::string>& lines, const std::string& marker);

// The files of a PanoJS job: every level in img/, and the page.
TLayoutFileRules PanoJSFileRules(const TJobRecord& record);
// The files of a job of the layout None: the full-resolution tiles of PanoJS alone.
TLayoutFileRules NoneFileRules(const TJobRecord& record);

}  // namespace ardentile
