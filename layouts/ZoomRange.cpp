/*
 * Reads a zoom range from text and applies it to a pyramid plan. CheckZoomRange rewrites the
 * option's text in its usual form, and KeepZooms parses such text again to trim the plan. ZoomData
 * reads the result back from the plan rather than from the text, so it has to run after KeepZooms.
 */
#include "layouts/ZoomRange.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "layouts/JobFiles.h"

namespace ardentile {
namespace {

// Past any pyramid of a side this program reads, and small enough to shift by.
constexpr uint32_t kMostZoom = 30;

struct TZooms {
  uint32_t Min = 0;
  std::optional<uint32_t> Max;  // none: the top
};

// Without a dash, substr(0, npos) is the whole text, so "3" gives 3 to 3, while "3-" leaves Max
// unset until the plan's top is known.
std::optional<TZooms> ParseZooms(const std::string& text) {
  const std::size_t dash = text.find('-');
  TZooms zooms;
  if (!ParseDecimal(text.substr(0, dash), zooms.Min) || zooms.Min > kMostZoom) return std::nullopt;
  if (dash == std::string::npos) {
    zooms.Max = zooms.Min;
    return zooms;
  }
  const std::string max = text.substr(dash + 1);
  if (max.empty()) return zooms;
  uint32_t number = 0;
  if (!ParseDecimal(max, number) || number > kMostZoom || number < zooms.Min) return std::nullopt;
  zooms.Max = number;
  return zooms;
}

std::string Usual(const TZooms& zooms) {
  return std::to_string(zooms.Min) + "-" + (zooms.Max ? std::to_string(*zooms.Max) : "");
}

// The zoom of the full resolution, the highest a pyramid has.
uint32_t TopZoom(const TPyramidPlan& plan) {
  // The plan needs at least one level, as front() of an empty list is undefined.
  return static_cast<uint32_t>(plan.Levels.front().Number);
}

}  // namespace

TLayoutOwnOption ZoomOption() {
  return TextOption("zoom", "MIN-MAX", CheckZoomRange,
                    "the zoom levels written, as MIN-MAX, N (that one alone) or MIN- (up to the "
                    "full resolution); zoom 0 is one tile, and a MAX above the image's own top "
                    "zoom is refused");
}

std::string CheckZoomRange(std::string& text) {
  const std::optional<TZooms> zooms = ParseZooms(text);
  if (!zooms)
    return "expected zoom levels as MIN-MAX, N or MIN-, each from 0 to " +
           std::to_string(kMostZoom) + " and MIN not above MAX; got \"" + text + "\"";
  text = Usual(*zooms);
  return {};
}

void KeepZooms(TPyramidPlan& plan, const std::string& range) {
  if (range.empty()) return;
  const std::optional<TZooms> zooms = ParseZooms(range);
  if (!zooms) throw std::invalid_argument("zoom levels \"" + range + "\" are not a range");
  const uint32_t top = TopZoom(plan);
  const uint32_t max = zooms->Max.value_or(top);
  // Min is tested too, because "9-" takes the top as its max and would pass; both unsigned
  // subtractions below rely on this check.
  if (max > top || zooms->Min > top)
    throw std::invalid_argument("zoom " + std::to_string(std::max(max, zooms->Min)) +
                                " is above the image's top zoom, " + std::to_string(top) +
                                " (its full resolution): levels are not enlarged");
  // Levels run from the full resolution, the top zoom, down.
  plan.Levels.resize(top - zooms->Min + 1);
  // With top 5 and "2-4", four levels stay (5, 4, 3, 2) and WrittenFrom is 1: level 5 is made but
  // not written.
  plan.WrittenFrom = top - max;
}

std::string ZoomData(const TPyramidPlan& plan) {
  const uint32_t top = TopZoom(plan);
  const auto min = static_cast<uint32_t>(plan.Levels.back().Number);
  const uint32_t max = top - plan.WrittenFrom;
  if (min == 0 && max == top) return {};
  return ",\"minNativeZoom\":" + std::to_string(min) + ",\"maxNativeZoom\":" + std::to_string(max);
}

}  // namespace ardentile
