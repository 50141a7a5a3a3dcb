/*
 * Names the tiles of a Zoomify job, describes the files it leaves, and runs its last steps. The
 * layout object, the level builder and the file rules share ZoomifyTileName, so they agree on the
 * group of a tile. In a job, Prepare sets the prefix that TileName and Finish build on, and Finish
 * makes the smaller levels before it writes the descriptor and viewer data. The layout itself
 * holds no state: what belongs to one job is in TTileJobState.
 */
#include "layouts/ZoomifyLayout.h"

#include <algorithm>

#include "layouts/FolderPath.h"
#include "layouts/PyramidGeometry.h"
#include "layouts/TextFile.h"
#include "layouts/TileFileLayouts.h"
#include "layouts/ViewerData.h"

namespace ardentile {

std::string TileGroupPath(const std::string& root, uint32_t level, uint32_t column, uint32_t row,
                          const TLevelTable& table) {
  // The index counts from 1 through all smaller levels, then row by row through this one. With 85
  // tiles before a level of 16 columns, column 12 of row 11 is 85 + 10 * 16 + 12 = 257, and (257 -
  // 1) >> 8 puts it in group 1; column 11 is still in group 0. Columns must start at 1, or the
  // very first index would wrap below zero.
  uint64_t index = 0;
  for (uint32_t s = 0; s < level && s < table.size(); ++s) index += table[s].TileCount;
  const uint32_t columns = level < table.size() ? table[level].Columns : 0;
  if (row > 1) index += static_cast<uint64_t>(row - 1) * columns;
  index += column;
  const uint64_t group = (index - 1) >> 8;
  return root + "TileGroup" + std::to_string(group) + kSep;
}

std::string ZoomifyTileName(const std::string& root, uint32_t level, uint32_t x, uint32_t y,
                            const TLevelTable& table) {
  // x and y count from 0 in the name but from 1 in the group's index, hence the + 1 for the folder
  // alone.
  return TileGroupPath(root, level, x + 1, y + 1, table) + std::to_string(level) + "-" +
         std::to_string(x) + "-" + std::to_string(y);
}

void WriteImageProperties(TOutputSink& sink, uint32_t width, uint32_t height, uint64_t tileTotal,
                          uint32_t tileWidth, const std::string& root) {
  // The values are all numbers, so nothing here needs XML escaping.
  WriteTextLines(
      sink, root + "ImageProperties.xml",
      {"<IMAGE_PROPERTIES WIDTH=\"" + std::to_string(width) + "\" HEIGHT=\"" +
       std::to_string(height) + "\" NUMTILES=\"" + std::to_string(tileTotal) +
       "\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"" + std::to_string(tileWidth) + "\" />"});
}

TLayoutFileRules ZoomifyFileRules(const TJobRecord& record) {
  TLayoutFileRules rules;
  rules.FullResolutionIsZero = false;
  // A picture smaller than a tile sets the tile's size itself, and the level count and table below
  // follow from that reduced width.
  rules.TileWidth = std::min(record.TileSize, record.Width);
  rules.TileHeight = std::min(record.TileSize, record.Height);
  rules.LevelCount = CountLevels(record.Width, record.Height, rules.TileWidth);
  TLevelTable table;
  FillLevelTable(table, static_cast<uint16_t>(rules.LevelCount), record.Width, record.Height,
                 rules.TileWidth);
  rules.Files = {"img/ImageProperties.xml", "img/ImageProperties.js"};
  // The builder names the neighbours beyond the right and bottom edges of every level it
  // reads, and their group folders are made too: the last group is the largest of those.
  const auto levels = HalvingLevels(record.Width, record.Height, rules.TileWidth, rules.TileHeight,
                                    rules.LevelCount);
  uint64_t lastGroup = 0;
  uint64_t base = 0;
  for (uint32_t s = 0; s <= rules.LevelCount; ++s) {
    // The geometry list starts at full resolution while s starts at the smallest level, so the
    // index is reversed: s = LevelCount is levels[0].
    const TLevelGeometry& level = levels[rules.LevelCount - s];
    const bool read = s > 0;
    // A level is read in pairs of tiles to make the one below it, so an odd count is rounded up to
    // take in the neighbour past the edge. Level 0 has none below it and is never read.
    const uint64_t across = read ? level.Columns + level.Columns % 2 : level.Columns;
    const uint64_t down = read ? level.Rows + level.Rows % 2 : level.Rows;
    const uint32_t columns = s < table.size() ? table[s].Columns : 0;
    // This is TileGroupPath's index - 1 for the last neighbour, and must change along with it.
    // With 74 tiles before a level of 19 by 9, the last real tile is 74 + 8 * 19 + 18 = 244, in
    // group 0, but the neighbour is 74 + 9 * 19 + 19 = 264, in group 1.
    lastGroup = std::max(lastGroup, (base + (down - 1) * columns + across - 1) >> 8);
    // Added only after the level is measured, so that base holds just the tiles of the smaller
    // levels.
    if (s < table.size()) base += table[s].TileCount;
  }
  rules.Folders = {"img"};
  // img/TileGroupN for N up to the last group, spelt as the builder spells it.
  rules.IsFolder = [lastGroup](std::string_view folder) {
    const std::string_view start = "img/TileGroup";
    uint64_t group = 0;
    return folder.substr(0, start.size()) == start &&
           ParseDecimal64(folder.substr(start.size()), group) && group <= lastGroup &&
           folder.substr(start.size()) == std::to_string(group);
  };
  // The table is captured by value because the rules outlive this function.
  rules.TileName = [table](uint32_t s, uint32_t x, uint32_t y) {
    return ZoomifyTileName("img/", s, x, y, table);
  };
  // img/TileGroupN/s-x-y
  rules.ParseTile = [](std::string_view name, uint32_t& s, uint32_t& x, uint32_t& y) {
    const std::string_view start = "img/TileGroup";
    if (name.substr(0, start.size()) != start) return false;
    const auto slash = name.find('/', start.size());
    if (slash == std::string_view::npos) return false;
    const std::string_view tile = name.substr(slash + 1);
    const auto first = tile.find('-');
    const auto second = tile.find('-', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    // "img/TileGroup1/4-11-10" gives s = 4, x = 11, y = 10; the group number is skipped. On false,
    // s or x may already have been overwritten.
    return ParseDecimal(tile.substr(0, first), s) &&
           ParseDecimal(tile.substr(first + 1, second - first - 1), x) &&
           ParseDecimal(tile.substr(second + 1), y);
  };
  return rules;
}

namespace {

// Levels L - 1 down to 0, each from the one above, in the tile groups of the level table.
void BuildZoomifyLevels(TTileLayoutJob& job, const TTileJobState& state) {
  job.BuildLevels(false, [&](uint32_t s, uint32_t x, uint32_t y) {
    return ZoomifyTileName(state.TilePrefix, s, x, y, state.LevelTable);
  });
}

// Tiles in TileGroupN folders under img/, ImageProperties.xml and its data script.
class TZoomifyLayout final : public TTileFileLayout {
 public:
  std::string_view Name() const override { return "zoomify"; }
  std::string AssetArchive() const override { return "openzoom.z"; }
  std::string PageName() const override { return "OpenZoom.html"; }
  std::optional<TLayoutFileRules> FileRules(const TJobRecord& record) const override {
    return ZoomifyFileRules(record);
  }
  std::optional<TViewerLayout> Choice() const override { return TViewerLayout::Zoomify; }
  std::string Advice(const TJobSettings&) const override { return {}; }
  const TTileFileLayout& AfterCut(TViewerLayout) const override { return *this; }
  TLayoutLimits Limits() const override { return TileLayoutLimits(Name(), true); }
  std::vector<TLayoutOwnOption> OwnOptions() const override { return {}; }
  TLayoutHelp Help() const override { return {}; }
  void Prepare(TTileJobState& state) const override {
    MakeJobFolder(state, "img");
    // OutputDir is joined as it stands, so it must bring its own separator when not empty.
    state.TilePrefix = state.OutputDir + "img" + kSep;
  }
  std::string TileName(const TTileJobState& state, uint32_t column, uint32_t row) const override {
    // Tiles named here are of the full resolution, level LevelCount; BuildZoomifyLevels names the
    // smaller ones.
    return ZoomifyTileName(state.TilePrefix, state.LevelCount, column, row, state.LevelTable);
  }
  void Finish(TTileJobState& state, TTileLayoutJob& job) const override {
    job.SetStatus("Creating scaled images");
    BuildZoomifyLevels(job, state);
    // A job that was stopped, or that only makes levels, ends here without a descriptor, viewer
    // files or data.
    if (job.Stopped() || job.LevelsOnly()) return;
    job.SetStatus("Copying OpenZoom files");
    // Viewers read NUMTILES from the level table, whatever the builder wrote.
    WriteImageProperties(job.Sink(), state.Width, state.Height,
                         SumTileCounts(state.LevelTable, state.LevelCount), state.TileWidth,
                         state.TilePrefix);
    job.UnpackAssets();
    WriteZoomifyViewerData(job.Sink(), state.TilePrefix, state.ImageName, state.Width, state.Height,
                           state.TileWidth, state.TileHeight);
  }
};

}  // namespace

const TTileFileLayout& ZoomifyLayout() {
  // Built on the first call and shared by every caller, which works because the class has no
  // fields and its methods are const.
  static const TZoomifyLayout layout;
  return layout;
}

}  // namespace ardentile
