#pragma once

#include <string>

#include "layouts/LayoutOption.h"
#include "layouts/PyramidPlan.h"

namespace ardentile {

// Which zoom levels a slippy-map pyramid writes, as gdal2tiles' -z names them: MIN-MAX, N for
// that zoom alone, or MIN- from MIN to the top; zoom 0 is the level of one tile, whatever is
// kept. Declared by the layouts whose pages and readers find their levels by number.
TLayoutOwnOption ZoomOption();

// Puts a range in its usual form (MIN-MAX or MIN-, without leading zeros); what was
// expected, empty when the text is a range.
std::string CheckZoomRange(std::string& text);

// Keeps the plan's levels within the range (empty: all of them): the levels below MIN go,
// those above MAX are still made, for the levels below them, but written nowhere
// (TPyramidPlan::WrittenFrom). Throws std::invalid_argument for a MAX above the top zoom:
// the levels are never enlarged.
void KeepZooms(TPyramidPlan& plan, const std::string& range);

// What the page is told of the range, after the other fields of its data: the zooms it may
// ask for (`,"minNativeZoom":2,"maxNativeZoom":5`); empty without a range, so that the data
// of a whole pyramid is as before.
std::string ZoomData(const TPyramidPlan& plan);

}  // namespace ardentile
