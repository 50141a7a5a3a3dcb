// A static IIIF Image API level-0 image, version 3.0 or 2.1: info.json and one file for
// every request a viewer builds from it ({region}/{size}/0/default.{format}), with regions in
// full-resolution pixels, `full` for levels that fit in one tile, and the sizes listed.
#include <algorithm>
#include <string>

#include "layouts/PyramidLayout.h"
#include "layouts/WebText.h"

namespace ardentile {
namespace {

// Without an id the page puts the address of its own folder in; as it is, tile requests
// resolve against the page beside info.json.
constexpr const char* kFolderId = ".";

bool FitsOneRequest(const TPyramidPlan& plan, const TLevelPlan& level) {
  return level.Width < plan.TileSize && level.Height < plan.TileSize;
}

// The size part of a whole-image request at the level's size.
std::string WholeSize(const TPyramidPlan& plan, const TLevelPlan& level, bool asListed) {
  const bool full = level.Width == plan.Width && level.Height == plan.Height;
  if (plan.Settings.IiifVersion == 2) {
    if (full && !asListed) return "full";
    return std::to_string(level.Width) + ",";
  }
  if (full && !asListed) return "max";
  return std::to_string(level.Width) + "," + std::to_string(level.Height);
}

std::string Quality(const TPyramidPlan& plan) {
  return "/0/default." + plan.Extension;
}

class TIiifLayout final : public TPyramidLayout {
 public:
  std::string_view Name() const override { return "iiif"; }
  TLayoutLimits Limits() const override {
    return {.DefaultTileSize = 512,
            .MinTileSize = 16,
            .MaxTileSize = 4096,
            .DefaultOverlap = 0,
            .MaxOverlap = 0};
  }
  TPyramidPlan Plan(uint32_t width, uint32_t height, const TJobSettings& settings) const override {
    if (settings.IiifVersion != 2 && settings.IiifVersion != 3)
      throw std::invalid_argument("IIIF version " + std::to_string(settings.IiifVersion) +
                                  " is neither 2 nor 3");
    return TPyramidLayout::Plan(width, height, settings);
  }
  std::vector<std::string> TilePaths(const TPyramidPlan& plan, const TLevelPlan& level,
                                     uint32_t column, uint32_t row) const override {
    if (FitsOneRequest(plan, level)) {
      std::vector<std::string> paths{"full/" + WholeSize(plan, level, false) + Quality(plan)};
      const std::string listed = "full/" + WholeSize(plan, level, true) + Quality(plan);
      if (listed != paths.front()) paths.push_back(listed);
      return paths;
    }
    const uint64_t step = uint64_t{plan.TileSize} << level.Index;
    const uint64_t x = column * step;
    const uint64_t y = row * step;
    const uint64_t w = std::min<uint64_t>(step, plan.Width - x);
    const uint64_t h = std::min<uint64_t>(step, plan.Height - y);
    const std::string region = x == 0 && y == 0 && w == plan.Width && h == plan.Height
                                   ? "full"
                                   : std::to_string(x) + "," + std::to_string(y) + "," +
                                         std::to_string(w) + "," + std::to_string(h);
    const TTileBox box = TileBox(plan, level, column, row);
    std::string size;
    if (plan.Settings.IiifVersion == 2)
      size = box.Width == plan.Width ? "full" : std::to_string(box.Width) + ",";
    else
      size = box.Width == plan.Width && box.Height == plan.Height
                 ? "max"
                 : std::to_string(box.Width) + "," + std::to_string(box.Height);
    return {region + "/" + size + Quality(plan)};
  }
  // {region}/{size}/0/default.{format}: the region is the tile's in any level whose grid it
  // starts on, or a whole level.
  void TilesAt(const TPyramidPlan& plan, std::string_view path,
               const TTileVisit& visit) const override {
    const auto levels = static_cast<uint32_t>(plan.Levels.size());
    if (path.substr(0, 4) == "full" && (path.size() == 4 || path[4] == '/')) {
      for (uint32_t k = 0; k < levels; ++k) visit(k, 0, 0);
      return;
    }
    uint32_t x = 0, y = 0;
    if (!TakeNumber(path, ',', x) || !TakeNumber(path, ',', y)) return;
    for (uint32_t k = 0; k < levels && k < 32; ++k) {
      const uint64_t step = uint64_t{plan.TileSize} << k;
      if (x % step == 0 && y % step == 0)
        visit(k, static_cast<uint32_t>(x / step), static_cast<uint32_t>(y / step));
    }
  }
  void Finish(const TPyramidPlan& plan, TOutputSink& sink) const override {
    const std::string info = InfoJson(plan);
    sink.WriteText("info.json", info);
    sink.WriteText(kDataScriptName, DataScript("{\"layout\":\"iiif\",\"folderId\":" +
                                               JsonString(kFolderId) + ",\"info\":" + info + "}"));
  }
  TJobSettings FileSettings(TJobSettings settings) const override { return settings; }
  std::string AssetArchive() const override { return "iiif.z"; }
  std::string PageName() const override { return "index.html"; }

  static std::string InfoJson(const TPyramidPlan& plan) {
    const bool v3 = plan.Settings.IiifVersion == 3;
    const std::string id = plan.Settings.IiifId.empty() ? kFolderId : plan.Settings.IiifId;
    std::string scales;
    for (const TLevelPlan& level : plan.Levels) {
      if (level.Index > 0) scales += ',';
      scales += std::to_string(uint64_t{1} << level.Index);
    }
    std::string sizes;
    for (auto level = plan.Levels.rbegin(); level != plan.Levels.rend(); ++level)
      if (FitsOneRequest(plan, *level))
        sizes += std::string(sizes.empty() ? "" : ",") +
                 "{\"width\":" + std::to_string(level->Width) +
                 ",\"height\":" + std::to_string(level->Height) + "}";
    const std::string format = JsonString(plan.Extension);
    const bool jpeg = plan.Extension == "jpg";
    std::string json = "{\n";
    if (v3) {
      json += "  \"@context\": \"http://iiif.io/api/image/3/context.json\",\n";
      json += "  \"id\": " + JsonString(id) + ",\n";
      json += "  \"type\": \"ImageService3\",\n";
      json += "  \"protocol\": \"http://iiif.io/api/image\",\n";
      json += "  \"profile\": \"level0\",\n";
    } else {
      json += "  \"@context\": \"http://iiif.io/api/image/2/context.json\",\n";
      json += "  \"@id\": " + JsonString(id) + ",\n";
      json += "  \"protocol\": \"http://iiif.io/api/image\",\n";
      json += "  \"profile\": [\"http://iiif.io/api/image/2/level0.json\", {\"formats\": [" +
              format + "], \"qualities\": [\"default\"]}],\n";
    }
    json += "  \"width\": " + std::to_string(plan.Width) + ",\n";
    json += "  \"height\": " + std::to_string(plan.Height) + ",\n";
    json += "  \"tiles\": [{\"width\": " + std::to_string(plan.TileSize) +
            ", \"height\": " + std::to_string(plan.TileSize) + ", \"scaleFactors\": [" + scales +
            "]}],\n";
    if (!jpeg) {
      if (v3) json += "  \"extraFormats\": [" + format + "],\n";
      // Viewers ask for jpg unless told otherwise, in either version.
      json += "  \"preferredFormats\": [" + format + "],\n";
    }
    json += "  \"sizes\": [" + sizes + "]\n}\n";
    return json;
  }

 protected:
  uint32_t LevelCount(uint32_t width, uint32_t height, uint32_t) const override {
    return CeilLog2(std::max(width, height)) + 1;
  }
  int LevelNumber(uint32_t index, uint32_t) const override { return static_cast<int>(index); }
};

}  // namespace

const TPyramidLayout& IiifLayout() {
  static const TIiifLayout layout;
  return layout;
}

}  // namespace ardentile
