// A static IIIF Image API level-0 image, version 3.0 or 2.1: info.json and one file for
// every request a viewer builds from it ({region}/{size}/0/default.{format}), with regions in
// full-resolution pixels, `full` for levels that fit in one tile, and the sizes listed; with
// an id, a Presentation 3.0 manifest around the image service for viewers that open those.
#include <algorithm>
#include <cstdint>
#include <string>

#include "layouts/IiifId.h"
#include "layouts/Layout.h"
#include "layouts/WebText.h"
#include "raster/TileFormat.h"

namespace ardentile {
namespace {

constexpr const char* kVersionOption = "iiif-version";
constexpr const char* kIdOption = "iiif-id";

// The job's own option, as its settings hold it: absent at the default.
std::string Given(const TPyramidPlan& plan, const char* name) {
  const auto value = plan.Settings.LayoutValues.find(name);
  return value == plan.Settings.LayoutValues.end() ? std::string() : value->second;
}

// 2.1 rather than 3.0, the default.
bool Version2(const TPyramidPlan& plan) {
  return Given(plan, kVersionOption) == "2";
}

// Without an id the page puts the address of its own folder in; as it is, tile requests
// resolve against the page beside info.json.
constexpr const char* kFolderId = ".";

bool FitsOneRequest(const TPyramidPlan& plan, const TLevelPlan& level) {
  return level.Width < plan.TileSize && level.Height < plan.TileSize;
}

// The most pixels one whole-image picture holds. Level 0 of either version requires region
// `full` at size `max` (3.0) or `full` (2.1); a service may declare limits and answer `max`
// within them (3.0 4.2, 2.1 5.3), and 2.1 says it is compliant supporting sizes up to its
// limits, "Clients should not assume that Region and Size parameter combinations such as
// /full/full/ will be supported" (2.1 compliance 3.2). Four tiles at least, so that every
// tile request stays within the limit; the limit is an area, which any aspect ratio meets.
uint64_t WholeAreaLimit(const TPyramidPlan& plan) {
  const uint64_t side = std::max<uint32_t>(plan.TileSize, 1024);
  return 4 * side * side;
}

// The longest side of one picture the tile format writes.
uint32_t LargestSide(const TPyramidPlan& plan) {
  const TTileFormat* format = FindTileFormat(plan.Settings.Format);
  return format != nullptr ? format->LargestSide() : UINT32_MAX;
}

// The level the whole-image requests answer with: the largest within the limit, and one
// picture the tile format writes (a thin image's area fits long before its side does).
const TLevelPlan& MaxLevel(const TPyramidPlan& plan) {
  for (const TLevelPlan& level : plan.Levels)
    if (uint64_t{level.Width} * level.Height <= WholeAreaLimit(plan) &&
        std::max(level.Width, level.Height) <= LargestSide(plan))
      return level;
  return plan.Levels.back();
}

// The sides info.json declares when they, not the area, hold the whole-image picture back,
// so that a viewer's `max` is that level: empty otherwise. Both, as 3.0 asks of maxHeight.
std::string SideLimits(const TPyramidPlan& plan) {
  if (std::max(plan.Width, plan.Height) <= LargestSide(plan)) return {};
  const TLevelPlan& level = MaxLevel(plan);
  const std::string side = std::to_string(std::max(level.Width, level.Height));
  return "\"maxWidth\": " + side + ", \"maxHeight\": " + side;
}

bool Capped(const TPyramidPlan& plan) {
  return MaxLevel(plan).Index > 0;
}

// The canonical size of a scaled picture: `w,h` in 3.0, `w,` in 2.1 (4.7 of each).
std::string CanonicalSize(const TPyramidPlan& plan, uint32_t width, uint32_t height) {
  std::string size = std::to_string(width) + ",";
  if (!Version2(plan)) size += std::to_string(height);
  return size;
}

std::string ManifestId(std::string id) {
  while (!id.empty() && id.back() == '/') id.pop_back();
  return id + "/manifest.json";
}

std::string Quality(const TPyramidPlan& plan) {
  return "/0/default." + plan.Extension;
}

// The names of a level's whole picture: the whole-image request when it answers that, and
// the canonical size of a level of one tile, which `sizes` lists or `tiles` implies.
std::vector<std::string> WholeLevelPaths(const TPyramidPlan& plan, const TLevelPlan& level) {
  std::vector<std::string> paths;
  const bool max = level.Index == MaxLevel(plan).Index;
  if (max) {
    const bool full = Version2(plan) && !Capped(plan);
    paths.push_back(std::string("full/") + (full ? "full" : "max") + Quality(plan));
  }
  // A 2.1 `w,` keeps the image's shape: the image's own width asks for the whole-image
  // picture, which every level of an image one pixel wide would claim too.
  const bool oneTile = level.Columns == 1 && level.Rows == 1;
  const bool unscaled = Version2(plan) && level.Width == plan.Width;
  if (unscaled ? max && (oneTile || plan.Width == 1) : oneTile)
    paths.push_back("full/" + CanonicalSize(plan, level.Width, level.Height) + Quality(plan));
  return paths;
}

// Every name a level gives its tile, before a larger level claims the same.
std::vector<std::string> OwnTilePaths(const TPyramidPlan& plan, const TLevelPlan& level,
                                      uint32_t column, uint32_t row) {
  if (level.Columns == 1 && level.Rows == 1) {
    // Leaflet-IIIF never asks for region `full`: it names the whole image by its pixels.
    std::vector<std::string> paths = WholeLevelPaths(plan, level);
    paths.push_back("0,0," + std::to_string(plan.Width) + "," + std::to_string(plan.Height) + "/" +
                    CanonicalSize(plan, level.Width, level.Height) + Quality(plan));
    return paths;
  }
  const uint64_t step = uint64_t{plan.TileSize} << level.Index;
  const uint64_t x = column * step;
  const uint64_t y = row * step;
  const uint64_t w = std::min<uint64_t>(step, plan.Width - x);
  const uint64_t h = std::min<uint64_t>(step, plan.Height - y);
  const std::string region = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) +
                             "," + std::to_string(h) + "/";
  const TTileBox box = TileBox(plan, level, column, row);
  const std::string canonical = region + CanonicalSize(plan, box.Width, box.Height) + Quality(plan);
  // In 2.1 an unscaled picture's canonical size is `full` ("full if the default size is
  // requested", 2.1 4.7), and the one OpenSeadragon asks for whenever a tile is as wide as
  // the image, at every level of an image one pixel wide; other clients ask for its width.
  if (Version2(plan) && (level.Index == 0 || box.Width == plan.Width))
    return {region + "full" + Quality(plan), canonical};
  return {canonical};
}

// A level's names for its tile that no larger level gives its own. Levels share a name only
// where the tile is the image's bottom right remainder in both of them and scales to the
// same size there, which rounding up makes of a remainder a pixel wide or high (every level
// of a thin image in 2.1, whose `w,` says nothing of the height). The largest level's
// picture is the nearest to what a server answers, and one name is one file: in a folder a
// second would replace it, in an archive it would be a second entry of the same name.
std::vector<std::string> TileNames(const TPyramidPlan& plan, const TLevelPlan& level,
                                   uint32_t column, uint32_t row) {
  std::vector<std::string> paths = OwnTilePaths(plan, level, column, row);
  const uint64_t x = uint64_t{column} * plan.TileSize << level.Index;
  const uint64_t y = uint64_t{row} * plan.TileSize << level.Index;
  for (uint32_t k = level.Index; k-- > 0;) {
    const uint64_t step = uint64_t{plan.TileSize} << k;
    // Level k cuts the same region only while the remainder fits in its step.
    if (plan.Width - x > step || plan.Height - y > step) break;
    for (const std::string& taken :
         OwnTilePaths(plan, plan.Levels[k], static_cast<uint32_t>(x / step),
                      static_cast<uint32_t>(y / step)))
      std::erase(paths, taken);
  }
  return paths;
}

// Whether the level of one tile answers the request for its size that `sizes` implies.
bool NamesItsSize(const TPyramidPlan& plan, const TLevelPlan& level) {
  const std::vector<std::string> names = TileNames(plan, level, 0, 0);
  const std::string size = "full/" + CanonicalSize(plan, level.Width, level.Height) + Quality(plan);
  return std::find(names.begin(), names.end(), size) != names.end();
}

class TIiifLayout final : public TPixelLayout {
 public:
  std::optional<TViewerLayout> Choice() const override { return std::nullopt; }
  std::string_view Name() const override { return "iiif"; }
  TLayoutLimits Limits() const override {
    TLayoutLimits limits;
    limits.DefaultTileSize = 512;
    limits.MinTileSize = 16;
    limits.MaxTileSize = 4096;
    limits.Options = kPixelLayoutOptions;
    return limits;
  }
  std::vector<TLayoutOwnOption> OwnOptions() const override {
    TLayoutOwnOption version =
        WordOption(kVersionOption, {"3", "2"}, "3", "IIIF Image API version");
    version.ValueNotes = {"3.0", "2.1"};
    version.Caption = "IIIF";
    TLayoutOwnOption id = TextOption(
        kIdOption, "URL", CheckIiifId,
        "the absolute http or https address the folder will be served at, which tile requests "
        "are built on (a trailing slash is dropped). Without it info.json's id is \".\", which "
        "only this program's page resolves: Mirador and Universal Viewer need --iiif-id");
    id.Caption = "IIIF id";
    return {RecordedAs(std::move(version), kVersionOption), RecordedAs(std::move(id), kIdOption)};
  }
  TLayoutHelp Help() const override { return {"", "a static IIIF image (info.json)"}; }
  std::string Advice(const TJobSettings& settings) const override {
    if (!OwnValue(settings, kIdOption).empty()) return {};
    return "info.json's id is \".\", which only the page beside it resolves; Mirador and "
           "Universal Viewer need the address the folder is served at: give it with --iiif-id "
           "URL";
  }
  TPyramidPlan Plan(uint32_t width, uint32_t height, const TJobSettings& settings) const override {
    TPyramidPlan plan = TPixelLayout::Plan(width, height, settings);
    const TLevelPlan& max = MaxLevel(plan);
    if (max.Columns > 1 || max.Rows > 1) plan.WholeLevel = max.Index;
    return plan;
  }
  std::vector<std::string> TilePaths(const TPyramidPlan& plan, const TLevelPlan& level,
                                     uint32_t column, uint32_t row) const override {
    return TileNames(plan, level, column, row);
  }
  std::vector<std::string> WholePaths(const TPyramidPlan& plan) const override {
    if (!plan.WholeLevel) return {};
    return WholeLevelPaths(plan, plan.Levels[*plan.WholeLevel]);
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
    std::string data = "{\"layout\":\"iiif\",\"name\":" + JsonString(ShownUtf8(plan.ImageName)) +
                       ",\"folderId\":" + JsonString(kFolderId);
    if (!Given(plan, kIdOption).empty())
      data += ",\"manifest\":" + JsonString(ManifestId(Given(plan, kIdOption)));
    sink.WriteText(kDataScriptName, DataScript(data + ",\"info\":" + info + "}"));
    if (!Given(plan, kIdOption).empty()) sink.WriteText("manifest.json", ManifestJson(plan));
  }
  std::string AssetArchive() const override { return "iiif.z"; }
  std::string PageName() const override { return "index.html"; }

  static std::string InfoJson(const TPyramidPlan& plan) {
    const bool v3 = !Version2(plan);
    const std::string id = Given(plan, kIdOption).empty() ? kFolderId : Given(plan, kIdOption);
    std::string scales;
    for (const TLevelPlan& level : plan.Levels) {
      if (level.Index > 0) scales += ',';
      scales += std::to_string(uint64_t{1} << level.Index);
    }
    // Only levels of one tile: OpenSeadragon 5 (in Mirador 4) takes a list of sizes one short
    // of the levels for the levels themselves. And only those whose request names their own
    // picture: in 2.1 a thin image's smaller levels ask for the width of a larger one.
    std::string sizes;
    for (auto level = plan.Levels.rbegin(); level != plan.Levels.rend(); ++level)
      if (FitsOneRequest(plan, *level) && NamesItsSize(plan, *level))
        sizes += std::string(sizes.empty() ? "" : ",") +
                 "{\"width\":" + std::to_string(level->Width) +
                 ",\"height\":" + std::to_string(level->Height) + "}";
    const std::string maxArea =
        std::to_string(uint64_t{MaxLevel(plan).Width} * MaxLevel(plan).Height);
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
              format + "], \"qualities\": [\"default\"]" +
              (Capped(plan) ? ", \"maxArea\": " + maxArea : "") +
              (SideLimits(plan).empty() ? "" : ", " + SideLimits(plan)) + "}],\n";
    }
    json += "  \"width\": " + std::to_string(plan.Width) + ",\n";
    json += "  \"height\": " + std::to_string(plan.Height) + ",\n";
    if (v3 && Capped(plan)) json += "  \"maxArea\": " + maxArea + ",\n";
    if (v3 && !SideLimits(plan).empty()) json += "  " + SideLimits(plan) + ",\n";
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

  // One canvas of the image's size painted by the whole image, with the image service for
  // the deep zoom: a 2.1 service inside a 3.0 manifest is what Presentation 3.0 allows for
  // older services (ImageService2, with @id and @type).
  static std::string ManifestJson(const TPyramidPlan& plan) {
    std::string id = Given(plan, kIdOption);
    while (!id.empty() && id.back() == '/') id.pop_back();
    const bool v3 = !Version2(plan);
    const TLevelPlan& max = MaxLevel(plan);
    const std::string canvas = id + "/canvas/1";
    const std::string service = v3 ? "{\"id\": " + JsonString(id) +
                                         ", \"type\": \"ImageService3\", \"profile\": \"level0\"}"
                                   : "{\"@id\": " + JsonString(id) +
                                         ", \"@type\": \"ImageService2\", \"profile\": "
                                         "\"http://iiif.io/api/image/2/level0.json\"}";
    const std::string body =
        "{\"id\": " + JsonString(id + "/" + WholeLevelPaths(plan, max).front()) +
        ", \"type\": \"Image\", \"format\": " +
        JsonString(std::string(FindTileFormat(plan.Settings.Format)->MediaType())) +
        ", \"width\": " + std::to_string(max.Width) +
        ", \"height\": " + std::to_string(max.Height) + ", \"service\": [" + service + "]}";
    const std::string annotation = "{\"id\": " + JsonString(canvas + "/page/1/image") +
                                   ", \"type\": \"Annotation\", \"motivation\": \"painting\", "
                                   "\"target\": " +
                                   JsonString(canvas) + ", \"body\": " + body + "}";
    std::string json = "{\n";
    json += "  \"@context\": \"http://iiif.io/api/presentation/3/context.json\",\n";
    json += "  \"id\": " + JsonString(ManifestId(id)) + ",\n";
    json += "  \"type\": \"Manifest\",\n";
    json += "  \"label\": {\"none\": [" + JsonString(plan.ImageName) + "]},\n";
    json += "  \"items\": [{\"id\": " + JsonString(canvas) +
            ", \"type\": \"Canvas\", \"width\": " + std::to_string(plan.Width) +
            ", \"height\": " + std::to_string(plan.Height) +
            ", \"items\": [{\"id\": " + JsonString(canvas + "/page/1") +
            ", \"type\": \"AnnotationPage\", \"items\": [" + annotation + "]}]}]\n}\n";
    return json;
  }

 protected:
  bool Padded() const override { return false; }
  uint32_t LevelCount(uint32_t width, uint32_t height, uint32_t) const override {
    return CeilLog2(std::max(width, height)) + 1;
  }
  int LevelNumber(uint32_t index, uint32_t) const override { return static_cast<int>(index); }
};

}  // namespace

const TPixelLayout& IiifLayout() {
  static const TIiifLayout layout;
  return layout;
}

}  // namespace ardentile
