#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layouts/JobFiles.h"
#include "layouts/TileFileLayouts.h"

namespace ardentile {

// n in five digits with leading zeros; below 0 or above 99999 counts as 0.
std::string Pad5(int32_t n);

// PanoJS tile name: prefix + level + "_" + column + "_" + row, each in five digits.
std::string PanoJSTileName(const std::string& prefix, int32_t level, int32_t column, int32_t row);

// Fills the two marked lines of the page "PanoJS.html" as the archive unpacks it: the viewer
// call and the heading. The text is then its lines, each ended by CR LF; a page with no line
// is left as it is.
void WritePanoJSPage(std::string& page, const std::string& levelZeroPrefix, uint32_t width,
                     uint32_t height, uint32_t tileWidth);

// The levels, folder and full-resolution tiles img/NAME_00000_COL_ROW that PanoJS and None
// share; the window's choice once they are cut decides which of the two the job ends as.
class TPanoJSTiles : public TTileFileLayout {
 public:
  void Prepare(TTileJobState& state) const override;
  std::string TileName(const TTileJobState& state, uint32_t column, uint32_t row) const override;
  const TTileFileLayout& AfterCut(TViewerLayout choice) const override;
  std::string Advice(const TJobSettings&) const override { return {}; }
};
// Index of the first line holding the marker, or -1.
int FindMarkerLine(const std::vector<std::string>& lines, const std::string& marker);

// The files of a PanoJS job: every level in img/, and the page.
TLayoutFileRules PanoJSFileRules(const TJobRecord& record);
// The files of a job of the layout None: the full-resolution tiles of PanoJS alone.
TLayoutFileRules NoneFileRules(const TJobRecord& record);

}  // namespace ardentile
