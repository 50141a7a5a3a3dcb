// Slippy-map tiles as Leaflet, OpenLayers and MapLibre read them: Z/X/Y, 256-pixel tiles,
// zoom 0 the whole image inside one tile, anchored at the top left; only tiles that touch the
// image exist, and edge tiles are filled out to 256 square.
#include <string>

#include "layouts/Layout.h"
#include "layouts/WebText.h"
#include "layouts/ZoomRange.h"

namespace ardentile {
namespace {

constexpr uint32_t kTile = 256;

// Levels are indexed from full resolution down, while zooms in paths count up from the smallest
// level. LevelNumber ties the two together; TilePaths writes the zoom, and TilesAt turns it back
// into an index.
class TXyzLayout final : public TPixelLayout {
 public:
  std::optional<TViewerLayout> Choice() const override { return std::nullopt; }
  std::string Advice(const TJobSettings&) const override { return {}; }
  std::string_view Name() const override { return "xyz"; }
  TLayoutLimits Limits() const override {
    TLayoutLimits limits;
    // Default, minimum and maximum are the same, which leaves 256 as the one tile size.
    limits.DefaultTileSize = kTile;
    limits.MinTileSize = kTile;
    limits.MaxTileSize = kTile;
    limits.Options = kPixelLayoutOptions;
    return limits;
  }
  std::vector<TLayoutOwnOption> OwnOptions() const override { return {ZoomOption()}; }
  TPyramidPlan Plan(uint32_t width, uint32_t height, const TJobSettings& settings) const override {
    // The base plan comes first because the zoom option is applied to its finished levels.
    TPyramidPlan plan = TPixelLayout::Plan(width, height, settings);
    KeepZooms(plan, OwnValue(settings, "zoom"));
    return plan;
  }
  TLayoutHelp Help() const override { return {"", "Z/X/Y tiles"}; }
  std::vector<std::string> TilePaths(const TPyramidPlan& plan, const TLevelPlan& level,
                                     uint32_t column, uint32_t row) const override {
    // Levels with an index below WrittenFrom get no files: with WrittenFrom 2, the two largest are
    // left out.
    if (level.Index < plan.WrittenFrom) return {};
    return {std::to_string(level.Number) + "/" + std::to_string(column) + "/" +
            std::to_string(row) + "." + plan.Extension};
  }
  void TilesAt(const TPyramidPlan& plan, std::string_view path,
               const TTileVisit& visit) const override {
    // Column and row start at 0, so a path with nothing after its zoom visits that level's tile 0,
    // 0. A zoom the plan does not have, or a part that does not parse, visits nothing.
    uint32_t zoom = 0, column = 0, row = 0;
    if (!TakeNumber(path, '/', zoom)) return;
    const std::optional<uint32_t> index = IndexOfNumber(plan, zoom);
    if (!index) return;
    if (!path.empty() && !TakeNumber(path, '/', column)) return;
    if (!path.empty() && !TakeNumber(path, '.', row)) return;
    visit(*index, column, row);
  }
  void Finish(const TPyramidPlan& plan, TOutputSink& sink) const override {
    // Levels.front() needs a plan with at least one level. ZoomData follows the format value
    // directly, so any field it adds must bring its own leading comma.
    sink.WriteText(
        kDataScriptName,
        DataScript("{\"layout\":\"xyz\",\"name\":" + JsonString(ShownUtf8(plan.ImageName)) +
                   ",\"width\":" + std::to_string(plan.Width) +
                   ",\"height\":" + std::to_string(plan.Height) +
                   ",\"maxZoom\":" + std::to_string(plan.Levels.front().Number) +
                   ",\"tileSize\":" + std::to_string(kTile) +
                   ",\"format\":" + JsonString(plan.Extension) + ZoomData(plan) + "}"));
  }
  std::vector<std::string> WholePaths(const TPyramidPlan&) const override { return {}; }
  std::string AssetArchive() const override { return "xyz.z"; }
  std::string PageName() const override { return "index.html"; }

 protected:
  uint32_t LevelCount(uint32_t width, uint32_t height, uint32_t) const override {
    // The 64-bit sum keeps the rounding up from wrapping for sizes near the 32-bit limit. A longer
    // side of 1000 gives 4 tiles, so 2 + 1 = 3 levels; 1025 gives 5 tiles and 4 levels.
    const uint64_t tiles = (uint64_t{std::max(width, height)} + kTile - 1) / kTile;
    return CeilLog2(tiles) + 1;
  }
  int LevelNumber(uint32_t index, uint32_t count) const override {
    // With 3 levels, index 0 is zoom 2 and index 2 is zoom 0.
    return static_cast<int>(count - 1 - index);
  }
  bool Padded() const override { return true; }
};

}  // namespace

const TPixelLayout& XyzLayout() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const TXyzLayout layout;
  return layout;
}

}  // namespace ardentile
