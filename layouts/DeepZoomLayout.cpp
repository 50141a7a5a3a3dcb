/*
 * Lays out a tile job as a Deep Zoom collection holding one image: full-resolution tiles go into
 * the highest numbered level folder, the smaller levels are built from them, and the XML
 * descriptors and viewer data come last. CountLevels and Prepare have to run before the first
 * TileName, because a tile's path is made from the LevelCount and TilePrefix they put in the
 * state. Finish uses the same prefix for the levels and the descriptors. DeepZoomFileRules
 * describes the same tree from a job record alone, so a change to a folder or file name has to be
 * made in both places.
 */
#include "layouts/DeepZoomLayout.h"

#include <algorithm>

#include "layouts/FolderPath.h"
#include "layouts/LevelCount.h"
#include "layouts/TextFile.h"
#include "layouts/TileFileLayouts.h"
#include "layouts/ViewerData.h"

namespace ardentile {

// Names are appended straight to the result and to root, so both have to end in a separator:
// "img_files/" and level 3 give "img_files/3/".
std::string DeepZoomLevelPath(const std::string& root, uint32_t level) {
  return root + std::to_string(level) + kSep;
}

std::string DeepZoomTileName(const std::string& root, uint32_t level, uint32_t x, uint32_t y) {
  return DeepZoomLevelPath(root, level) + std::to_string(x) + "_" + std::to_string(y);
}

void WriteDeepZoomImage(TOutputSink& sink, uint32_t width, uint32_t height,
                        const std::string& root) {
  // With root ending in dzc_output_images/img_files/, one step up puts img.xml in
  // dzc_output_images, next to the folder of levels.
  WriteTextLines(sink, root + ".." + kSep + "img.xml",
                 {std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Image TileSize=\"256\" "
                              "Overlap=\"0\" Format=\"jpg\" ServerFormat=\"Default\" xmlns=\"") +
                  kDeepZoomNamespace + "\"><Size Width=\"" + std::to_string(width) +
                  "\" Height=\"" + std::to_string(height) + "\" /></Image>"});
}

void WriteDeepZoomCollection(TOutputSink& sink, uint32_t width, uint32_t height, uint32_t tileWidth,
                             const std::string& root) {
  const std::string up = std::string("..") + kSep;
  // Two steps up from img_files/ reach ClientBin/GeneratedImages. The Source below is relative to
  // that folder and has to keep naming the img.xml that WriteDeepZoomImage writes.
  WriteTextLines(sink, root + up + up + "dzc_output.xml",
                 {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                  "<Collection MaxLevel=\"8\" TileSize=\"" + std::to_string(tileWidth) +
                      "\" Format=\"jpg\" NextItemId=\"1\" ServerFormat=\"Default\" xmlns=\"" +
                      kDeepZoomNamespace + "\">",
                  "  <Items>", "    <I Id=\"0\" N=\"0\" Source=\"dzc_output_images/img.xml\">",
                  "      <Size Width=\"" + std::to_string(width) + "\" Height=\"" +
                      std::to_string(height) + "\" />",
                  "      <Viewport Width=\"1\" X=\"-0\" Y=\"-0\" />", "    </I>", "  </Items>",
                  "</Collection>"});
}

TLayoutFileRules DeepZoomFileRules(const TJobRecord& record) {
  TLayoutFileRules rules;
  rules.FullResolutionIsZero = false;
  // An image smaller than a tile gets a tile of its own size: TileSize 256 on a width of 100 gives
  // 100.
  rules.TileWidth = std::min(record.TileSize, record.Width);
  rules.TileHeight = std::min(record.TileSize, record.Height);
  // This is the number of the top level, not how many there are: a value of 10 stands for the
  // eleven levels 0 to 10, hence the <= in the loop over folders below.
  rules.LevelCount = DeepZoomTopLevel(record.Width, record.Height);
  const std::string images = "ClientBin/GeneratedImages/dzc_output_images";
  const std::string root = images + "/img_files/";
  rules.Files = {images + "/img.xml", "ClientBin/GeneratedImages/dzc_output.xml",
                 "ClientBin/GeneratedImages/dzc_output.js"};
  // Parents come before their children, and the level folders follow last.
  rules.Folders = {"ClientBin", "ClientBin/GeneratedImages", images, images + "/img_files"};
  for (uint32_t s = 0; s <= rules.LevelCount; ++s)
    rules.Folders.push_back(root + std::to_string(s));
  // Both functions keep their own copy of root, since they outlive this call inside the returned
  // rules.
  rules.TileName = [root](uint32_t s, uint32_t x, uint32_t y) {
    return DeepZoomTileName(root, s, x, y);
  };
  // root + "s/x_y"
  rules.ParseTile = [root](std::string_view name, uint32_t& s, uint32_t& x, uint32_t& y) {
    // A name shorter than root fails here too, so the substr after it never starts past the end.
    if (name.substr(0, root.size()) != root) return false;
    const std::string_view tile = name.substr(root.size());
    const auto slash = tile.find('/');
    // The search starts at the slash, so an underscore before it does not count. For "12/3_4" the
    // slash is at 2 and the underscore at 4, which gives level 12, x 3 and y 4.
    const auto underscore = tile.find('_', slash == std::string_view::npos ? 0 : slash);
    if (slash == std::string_view::npos || underscore == std::string_view::npos) return false;
    // A false result may leave s or x already set, so they mean something only when this returns
    // true.
    return ParseDecimal(tile.substr(0, slash), s) &&
           ParseDecimal(tile.substr(slash + 1, underscore - slash - 1), x) &&
           ParseDecimal(tile.substr(underscore + 1), y);
  };
  return rules;
}

namespace {

// Levels L - 1 down to 0, each from the one above, one folder per level under `root`.
void BuildDeepZoomLevels(TTileLayoutJob& job, const std::string& root) {
  // The lambda borrows root, here the state's TilePrefix, so that string must stay alive and
  // unchanged while the job names tiles with it.
  job.BuildLevels(
      false, [&](uint32_t s, uint32_t x, uint32_t y) { return DeepZoomTileName(root, s, x, y); });
}

// One folder of tiles per level under ClientBin/GeneratedImages/dzc_output_images/img_files,
// the image and collection descriptors and the data script.
class TDeepZoomLayout final : public TTileFileLayout {
 public:
  std::string_view Name() const override { return "deepzoom"; }
  std::string AssetArchive() const override { return "deepzoom.z"; }
  std::string PageName() const override { return "DeepZoom.html"; }
  std::optional<TLayoutFileRules> FileRules(const TJobRecord& record) const override {
    return DeepZoomFileRules(record);
  }
  std::optional<TViewerLayout> Choice() const override { return TViewerLayout::DeepZoom; }
  std::string Advice(const TJobSettings&) const override { return {}; }
  const TTileFileLayout& AfterCut(TViewerLayout) const override { return *this; }
  TLayoutLimits Limits() const override { return TileLayoutLimits(Name(), true); }
  std::vector<TLayoutOwnOption> OwnOptions() const override { return {}; }
  TLayoutHelp Help() const override { return {}; }
  void CountLevels(TTileJobState& state) const override {
    // Has to agree with DeepZoomFileRules, which works out the same number from the record.
    state.LevelCount = DeepZoomTopLevel(state.Width, state.Height);
  }
  void Prepare(TTileJobState& state) const override {
    const std::string tiles = "ClientBin/GeneratedImages/dzc_output_images/img_files";
    MakeJobFolder(state, tiles);
    // The trailing separator is required: level numbers and the ".." steps of the descriptors are
    // appended directly.
    state.TilePrefix = state.OutputDir + tiles + kSep;
  }
  std::string TileName(const TTileJobState& state, uint32_t column, uint32_t row) const override {
    // The cut tiles are full resolution, so they belong to the top level, whose number is
    // LevelCount itself.
    return DeepZoomTileName(state.TilePrefix, state.LevelCount, column, row);
  }
  void Finish(TTileJobState& state, TTileLayoutJob& job) const override {
    job.SetStatus("Creating scaled images");
    BuildDeepZoomLevels(job, state.TilePrefix);
    // A stopped job, or one that wants only its levels, ends here with no assets, descriptors or
    // viewer data written by this method.
    if (job.Stopped() || job.LevelsOnly()) return;
    job.SetStatus("Copying OpenZoom files");
    job.UnpackAssets();
    WriteDeepZoomImage(job.Sink(), state.Width, state.Height, state.TilePrefix);
    WriteDeepZoomCollection(job.Sink(), state.Width, state.Height, state.TileWidth,
                            state.TilePrefix);
    WriteDeepZoomViewerData(job.Sink(), state.TilePrefix, state.ImageName, state.Width,
                            state.Height, state.TileWidth, state.TileHeight);
  }
};

}  // namespace

const TTileFileLayout& DeepZoomLayout() {
  // Made on the first call and shared from then on. The layout holds no fields, what varies per
  // job being in the state, so one constant object serves them all.
  static const TDeepZoomLayout layout;
  return layout;
}

}  // namespace ardentile
