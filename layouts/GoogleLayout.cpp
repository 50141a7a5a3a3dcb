// Tiles named as Google Maps and `vips dzsave --layout google` name them: Z/Y/X (row before
// column), zoom 0 the level that fits in one tile, each next zoom twice the size up to the
// full resolution; edge tiles are filled out to the tile size with the background, and
// blank.png is a tile of background for the places no tile covers. With --centre the image
// lies in the middle of a square of whole tiles, 2^zoom of them a side, and only the tiles
// that touch it are written.
#include <string>

#include "layouts/Layout.h"
#include "layouts/LevelDepth.h"
#include "layouts/WebText.h"
#include "layouts/ZoomRange.h"
#include "raster/TileFormat.h"

namespace ardentile {
namespace {

constexpr const char* kBlankName = "blank.png";

class TGoogleLayout final : public TPixelLayout {
 public:
  std::optional<TViewerLayout> Choice() const override { return std::nullopt; }
  std::string Advice(const TJobSettings&) const override { return {}; }
  std::string_view Name() const override { return "google"; }
  TLayoutLimits Limits() const override {
    TLayoutLimits limits;
    limits.DefaultTileSize = 256;
    limits.MinTileSize = 16;
    limits.MaxTileSize = 4096;
    limits.Options = kPixelLayoutOptions;
    return limits;
  }
  std::vector<TLayoutOwnOption> OwnOptions() const override {
    return {DepthOption({"onetile", "one"}, "onetile"), ZoomOption(),
            FlagOption("centre",
                       "the image in the middle of its square of tiles, as vips --centre places "
                       "it")};
  }
  TLayoutHelp Help() const override { return {"", "Z/Y/X tiles, as vips writes them"}; }
  // Zoom 0 is the smallest level kept, whatever the depth: the full resolution alone is
  // zoom 0.
  TPyramidPlan Plan(uint32_t width, uint32_t height, const TJobSettings& settings) const override {
    TPyramidPlan plan = TPixelLayout::Plan(width, height, settings);
    if (OwnValue(settings, "centre") == "1") Centre(plan);
    for (TLevelPlan& level : plan.Levels)
      level.Number = static_cast<int>(plan.Levels.size() - 1 - level.Index);
    KeepZooms(plan, OwnValue(settings, "zoom"));
    return plan;
  }
  std::vector<std::string> TilePaths(const TPyramidPlan& plan, const TLevelPlan& level,
                                     uint32_t column, uint32_t row) const override {
    if (level.Index < plan.WrittenFrom || !TouchesImage(plan, level, column, row)) return {};
    return {std::to_string(level.Number) + "/" + std::to_string(row) + "/" +
            std::to_string(column) + "." + plan.Extension};
  }
  std::vector<std::string> WholePaths(const TPyramidPlan&) const override { return {}; }
  void TilesAt(const TPyramidPlan& plan, std::string_view path,
               const TTileVisit& visit) const override {
    uint32_t zoom = 0, column = 0, row = 0;
    if (!TakeNumber(path, '/', zoom)) return;
    const std::optional<uint32_t> index = IndexOfNumber(plan, zoom);
    if (!index) return;
    if (!path.empty() && !TakeNumber(path, '/', row)) return;
    if (!path.empty() && !TakeNumber(path, '.', column)) return;
    visit(*index, column, row);
  }
  void Finish(const TPyramidPlan& plan, TOutputSink& sink) const override {
    WriteBlank(plan, sink);
    // The slippy-map page reads any Z/X/Y-like tree by its URL template.
    sink.WriteText(
        kDataScriptName,
        DataScript("{\"layout\":\"google\",\"name\":" + JsonString(ShownUtf8(plan.ImageName)) +
                   ",\"width\":" + std::to_string(plan.Width) +
                   ",\"height\":" + std::to_string(plan.Height) +
                   ",\"maxZoom\":" + std::to_string(plan.Levels.front().Number) + ",\"tileSize\":" +
                   std::to_string(plan.TileSize) + ",\"format\":" + JsonString(plan.Extension) +
                   Placement(plan) + ",\"tiles\":" + JsonString("{z}/{y}/{x}." + plan.Extension) +
                   ZoomData(plan) + "}"));
  }
  std::string AssetArchive() const override { return "xyz.z"; }
  std::string PageName() const override { return "index.html"; }

 protected:
  uint32_t LevelCount(uint32_t width, uint32_t height, uint32_t tileSize) const override {
    const uint64_t tiles = (uint64_t{std::max(width, height)} + tileSize - 1) / tileSize;
    return CeilLog2(tiles) + 1;
  }
  int LevelNumber(uint32_t index, uint32_t count) const override {
    return static_cast<int>(count - 1 - index);
  }
  bool Padded() const override { return true; }

 private:
  // The levels of the square of 2^(count - 1) tiles a side, the image in its middle.
  void Centre(TPyramidPlan& plan) const {
    const uint32_t count = LevelCount(plan.Width, plan.Height, plan.TileSize);
    const uint32_t side = plan.TileSize << (count - 1);
    const std::size_t kept = plan.Levels.size();
    plan.Levels = HalvingPlan(side, side, count, plan.TileSize);
    plan.Levels.resize(kept);
    plan.ImageX = (side - plan.Width) / 2;
    plan.ImageY = (side - plan.Height) / 2;
  }
  // Where the page finds the image in the full-resolution level, when not at its corner.
  static std::string Placement(const TPyramidPlan& plan) {
    if (plan.ImageX == 0 && plan.ImageY == 0) return {};
    return ",\"left\":" + std::to_string(plan.ImageX) + ",\"top\":" + std::to_string(plan.ImageY);
  }
  static void WriteBlank(const TPyramidPlan& plan, TOutputSink& sink) {
    const std::size_t stride = std::size_t{plan.TileSize} * 3;
    std::vector<uint8_t> pixels(stride * plan.TileSize);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = plan.Settings.Background[i % 3];
    const std::vector<uint8_t> file = FindTileFormat("png")->Encode(
        {pixels.data(), plan.TileSize, plan.TileSize, stride, 3}, TTileEncoding{});
    sink.Write(kBlankName, file);
  }
};

}  // namespace

const TPixelLayout& GoogleLayout() {
  static const TGoogleLayout layout;
  return layout;
}

}  // namespace ardentile
