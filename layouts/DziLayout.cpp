// Deep Zoom as OpenSeadragon and every DZI reader read it: NAME.dzi beside NAME_files/, level 0
// one pixel, the top level full resolution, tiles reaching `Overlap` pixels into their
// neighbours.
#include <string>

#include "layouts/Layout.h"
#include "layouts/LevelDepth.h"
#include "layouts/WebText.h"

namespace ardentile {
namespace {

// Used in both the .dzi and the data script, so the two descriptions of the image name the same
// schema.
constexpr const char* kXmlns = "http://schemas.microsoft.com/deepzoom/2008";

// Holds no state: paths and descriptors come from the plan passed in. TilePaths and TilesAt are
// two directions of one naming rule and have to change together. Folders carry a level's Number,
// which rises with resolution, while visits take its index in the plan, which runs the other way.
class TDziLayout final : public TPixelLayout {
 public:
  std::optional<TViewerLayout> Choice() const override { return std::nullopt; }
  std::string Advice(const TJobSettings&) const override { return {}; }
  std::string_view Name() const override { return "dzi"; }
  TLayoutLimits Limits() const override {
    // 254 plus an overlap of 1 on both sides makes inner tiles of 256.
    TLayoutLimits limits;
    // A tile on the image's border has no neighbour on that side, so with an overlap of 1 a corner
    // tile of a larger image is 255 by 255.
    limits.DefaultTileSize = 254;
    limits.MinTileSize = 16;
    limits.MaxTileSize = 4096;
    limits.Options = kPixelLayoutOptions;
    return limits;
  }
  std::vector<TLayoutOwnOption> OwnOptions() const override {
    TLayoutOwnOption overlap =
        NumberOption("overlap", 0, 8, 1, "pixels each tile reaches into its neighbours");
    overlap.ValueName = "PIXELS";
    return {RecordedAs(std::move(overlap), "overlap"),
            DepthOption({"onepixel", "onetile", "one"}, "onepixel")};
  }
  TLayoutHelp Help() const override {
    return {"", "a .dzi with its _files folder, which every Deep Zoom viewer reads"};
  }
  std::vector<std::string> TilePaths(const TPyramidPlan& plan, const TLevelPlan& level,
                                     uint32_t column, uint32_t row) const override {
    // For an image "map", level number 12, column 3, row 4 and extension "jpg" this gives
    // "map_files/12/3_4.jpg".
    return {plan.ImageName + "_files/" + std::to_string(level.Number) + "/" +
            std::to_string(column) + "_" + std::to_string(row) + "." + plan.Extension};
  }
  // NAME_files/level/column_row.extension
  void TilesAt(const TPyramidPlan& plan, std::string_view path,
               const TTileVisit& visit) const override {
    const std::string top = plan.ImageName + "_files";
    if (path.substr(0, top.size()) != top) return;
    path.remove_prefix(top.size());
    // The bare top folder stands for the first tile of the plan's first level.
    if (path.empty()) return visit(0, 0, 0);
    // Turns away a longer name that merely starts alike, such as "map_files2" for "map".
    if (path.front() != '/') return;
    path.remove_prefix(1);
    uint32_t number = 0, column = 0, row = 0;
    if (!TakeNumber(path, '/', number)) return;
    // Turns the folder's number back into an index; a number the plan has no level for matches
    // nothing.
    const std::optional<uint32_t> index = IndexOfNumber(plan, number);
    if (!index) return;
    // With nothing left after the level, the path is the level's folder and column and row stay 0.
    // Otherwise both numbers must be there. The text after the dot is not compared with the plan's
    // extension.
    if (!path.empty() && !(TakeNumber(path, '_', column) && TakeNumber(path, '.', row))) return;
    visit(*index, column, row);
  }
  void Finish(const TPyramidPlan& plan, TOutputSink& sink) const override {
    const std::string format = plan.Extension;
    const std::string overlap = std::to_string(plan.Overlap);
    const std::string tileSize = std::to_string(plan.TileSize);
    const std::string width = std::to_string(plan.Width);
    const std::string height = std::to_string(plan.Height);
    // Format is the same extension TilePaths puts on the tiles; a reader builds their addresses
    // from it, so the two must agree.
    sink.WriteText(plan.ImageName + ".dzi",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Image xmlns=\"" +
                       std::string(kXmlns) + "\" Format=\"" + format + "\" Overlap=\"" + overlap +
                       "\" TileSize=\"" + tileSize + "\">\n<Size Width=\"" + width +
                       "\" Height=\"" + height + "\"/>\n</Image>\n");
    // Escaped for use in an address, whereas the file names written to the sink keep the plain
    // ImageName.
    const std::string url = UrlSegment(plan.ImageName);
    // The page takes the name from the address unless told: one that is not UTF-8 cannot be
    // decoded from it.
    const std::string name = IsUtf8(plan.ImageName)
                                 ? std::string()
                                 : ",\"name\":" + JsonString(ShownUtf8(plan.ImageName));
    // A reader works the levels out from the size, down to one pixel: told of none below
    // the smallest there (--depth), it would ask for them.
    const int smallest = plan.Levels.back().Number;
    // Relies on the plan having at least one level, with the smallest last. If that one is number
    // 8, the script gets "minLevel":8; a pyramid that goes down to 0 needs no entry.
    const std::string minLevel =
        smallest > 0 ? ",\"minLevel\":" + std::to_string(smallest) : std::string();
    // Overlap, TileSize, Width and Height go in as JSON strings, like the attributes of the .dzi,
    // while minLevel is a plain number.
    sink.WriteText(
        kDataScriptName,
        DataScript("{\"layout\":\"dzi\"" + name + ",\"dzi\":" + JsonString(url + ".dzi") +
                   minLevel + ",\"Image\":{\"xmlns\":" + JsonString(kXmlns) +
                   ",\"Url\":" + JsonString(url + "_files/") + ",\"Format\":" + JsonString(format) +
                   ",\"Overlap\":" + JsonString(overlap) + ",\"TileSize\":" + JsonString(tileSize) +
                   ",\"Size\":{\"Width\":" + JsonString(width) +
                   ",\"Height\":" + JsonString(height) + "}}}"));
  }
  std::vector<std::string> WholePaths(const TPyramidPlan&) const override { return {}; }
  std::string AssetArchive() const override { return "dzi.z"; }
  std::string PageName() const override { return "index.html"; }

 protected:
  bool Padded() const override { return false; }
  uint32_t LevelCount(uint32_t width, uint32_t height, uint32_t) const override {
    // The depth a reader derives from the size alone, whatever the tile size: 1000 pixels give 10
    // + 1 = 11 levels, 1025 give 12, and a single pixel gives 1. Rounding down instead would put
    // every tile of a 1000 pixel image one folder too low.
    return CeilLog2(std::max(width, height)) + 1;
  }
  int LevelNumber(uint32_t index, uint32_t count) const override {
    // Index 0 is full resolution: with a count of 11 it becomes 10, and index 10 becomes 0. Index
    // has to be below count, or the unsigned subtraction wraps. Count must be the full depth even
    // when --depth keeps fewer levels, or the folder numbers would shift.
    return static_cast<int>(count - 1 - index);
  }
};

}  // namespace

const TPixelLayout& DziLayout() {
  static const TDziLayout layout;
  return layout;
}

}  // namespace ardentile
