/*
 * Names PanoJS tiles, derives a job's files from its record, builds the lower levels and fills in
 * the viewer page. Prepare comes first, since it sets the TilePrefix that TileName and Finish
 * read; AfterCut then picks the layout whose Finish ends the job. The file rules form the same
 * names from the record alone, so a change of naming has to be made in both places.
 */
#include "layouts/PanoJSLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "layouts/FolderPath.h"
#include "layouts/LevelCount.h"
#include "layouts/TextFile.h"
#include "layouts/TileFileLayouts.h"
#include "layouts/WebText.h"

namespace ardentile {

std::string Pad5(int32_t n) {
  // Numbers outside five digits become 0, which also keeps the subtraction below from wrapping: 42
  // gives "00042", 100000 gives "00000".
  if (n < 0 || n > 99999) n = 0;
  std::string text = std::to_string(n);
  return std::string(5 - text.size(), '0') + text;
}

// Prefix img/photo_ with level 2, column 3, row 14 gives img/photo_00002_00003_00014.
std::string PanoJSTileName(const std::string& prefix, int32_t level, int32_t column, int32_t row) {
  return prefix + Pad5(level) + "_" + Pad5(column) + "_" + Pad5(row);
}

// Index from 0 of the first line holding the marker, or -1, on which the caller leaves the page's
// lines alone.
int FindMarkerLine(const std::vector<std::string>& lines, const std::string& marker) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(marker) != std::string::npos) return static_cast<int>(i);
  return -1;
}

void WritePanoJSPage(std::string& page, const std::string& levelZeroPrefix, uint32_t width,
                     uint32_t height, uint32_t tileWidth) {
  std::vector<std::string> lines = SplitTextLines(page);
  if (lines.empty()) return;
  // Only this system's separator ends the folder: a backslash is part of a file name here.
  const auto slash = levelZeroPrefix.rfind(kSep);
  std::string prefix =
      slash == std::string::npos ? levelZeroPrefix : levelZeroPrefix.substr(slash + 1);
  // photo_00000_ becomes photo_: the six characters before the last one are the level.
  if (prefix.size() >= 7) prefix.erase(prefix.size() - 7, 6);
  // A page decodes its text as UTF-8: a name that is not has its tiles' address given
  // percent-encoded byte by byte, and shows U+FFFD for the bytes it cannot carry.
  const bool carried = IsUtf8(prefix);
  // Carries its own leading comma, as an optional last argument of createViewer. It is built
  // before the next line replaces the raw bytes, which the address needs.
  const std::string address = carried ? std::string() : ", '" + UrlSegment(prefix) + "'";
  if (!carried) prefix = ShownUtf8(prefix);
  // The whole line holding the marker is replaced, not the marker alone.
  const int viewerLine = FindMarkerLine(lines, "@1@@@");
  if (viewerLine >= 0)
    lines[static_cast<std::size_t>(viewerLine)] =
        "  createViewer( viewer1, 'viewer1', 'img', '" + JsStringBody(prefix) + "', " +
        std::to_string(width) + ", " + std::to_string(height) + ", " + std::to_string(tileWidth) +
        address + " );";
  // Drops the closing underscore, photo_ to photo; the test for empty keeps size() - 1 from
  // wrapping.
  const std::string imageName = prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1);
  const int headingLine = FindMarkerLine(lines, "@2@@@");
  if (headingLine >= 0)
    lines[static_cast<std::size_t>(headingLine)] = "  <h1>" + HtmlText(imageName) + "</h1>";
  page = JoinTextLines(lines);
}

namespace {

TLayoutFileRules PanoJSTiles(const TJobRecord& record, bool levels) {
  TLayoutFileRules rules;
  rules.FullResolutionIsZero = true;
  // Tiles are no larger than the image, and the level count follows the reduced width: 200x1000 at
  // tile size 256 has tiles 200 wide, so 1000 is halved to 500, 250 and 125, three levels.
  rules.TileWidth = std::min(record.TileSize, record.Width);
  rules.TileHeight = std::min(record.TileSize, record.Height);
  rules.LevelCount = levels ? CountLevels(record.Width, record.Height, rules.TileWidth) : 0;
  rules.Folders = {"img"};
  const std::string prefix = "img/" + record.Image + "_";
  // The prefix is captured by value because the rules outlive this function.
  rules.TileName = [prefix](uint32_t s, uint32_t x, uint32_t y) {
    return PanoJSTileName(prefix, static_cast<int32_t>(s), static_cast<int32_t>(x),
                          static_cast<int32_t>(y));
  };
  // prefix + "lllll_xxxxx_yyyyy"
  rules.ParseTile = [prefix](std::string_view name, uint32_t& s, uint32_t& x, uint32_t& y) {
    // 17 is three numbers of five digits and two underscores. The length is tested first, so the
    // fixed positions read below exist.
    if (name.size() != prefix.size() + 17 || name.substr(0, prefix.size()) != prefix) return false;
    const std::string_view numbers = name.substr(prefix.size());
    // A later number can fail after an earlier one was stored, so the outputs count only when this
    // returns true.
    return numbers[5] == '_' && numbers[11] == '_' && ParseDecimal(numbers.substr(0, 5), s) &&
           ParseDecimal(numbers.substr(6, 5), x) && ParseDecimal(numbers.substr(12, 5), y);
  };
  return rules;
}

}  // namespace

TLayoutFileRules PanoJSFileRules(const TJobRecord& record) {
  TLayoutFileRules rules = PanoJSTiles(record, true);
  rules.Files = {"PanoJS.html"};
  return rules;
}

TLayoutFileRules NoneFileRules(const TJobRecord& record) {
  return PanoJSTiles(record, false);
}

namespace {

// Levels 1 to L, each from the one above, under the PanoJS prefix `root` (img/NAME_).
void BuildPanoJSLevels(TTileLayoutJob& job, const std::string& root) {
  job.BuildLevels(true, [&](uint32_t s, uint32_t x, uint32_t y) {
    return PanoJSTileName(root, static_cast<int32_t>(s), static_cast<int32_t>(x),
                          static_cast<int32_t>(y));
  });
}

// Full-resolution tiles img/NAME_00000_COL_ROW, every lower level beside them, and a page.
class TPanoJSLayout final : public TPanoJSTiles {
 public:
  std::string_view Name() const override { return "panojs"; }
  std::string AssetArchive() const override { return "panojs.z"; }
  std::string PageName() const override { return "PanoJS.html"; }
  std::optional<TLayoutFileRules> FileRules(const TJobRecord& record) const override {
    return PanoJSFileRules(record);
  }
  std::optional<TViewerLayout> Choice() const override { return TViewerLayout::PanoJS; }
  TLayoutLimits Limits() const override { return TileLayoutLimits(Name(), false); }
  std::vector<TLayoutOwnOption> OwnOptions() const override { return {}; }
  TLayoutHelp Help() const override { return {"", "tile names only its own page reads"}; }
  void Finish(TTileJobState& state, TTileLayoutJob& job) const override {
    job.SetStatus("Creating scaled images");
    // Cuts the level and its underscore, six characters, off the end: img/photo_00000_ becomes
    // img/photo_, to which each lower level adds its own number.
    const std::string root = state.TilePrefix.substr(0, state.TilePrefix.size() - 6);
    BuildPanoJSLevels(job, root);
    // A job that was stopped, or that wants its levels only, ends here without viewer files or
    // page.
    if (job.Stopped() || job.LevelsOnly()) return;
    job.SetStatus("Copying PanoJS files");
    // The page is filled in on its way out of the archive: a zip takes each file once.
    bool filled = false;
    job.UnpackAssets([&](const std::string& path, std::string& bytes) {
      // Other files of the archive pass through with their bytes unchanged.
      if (path != PageName()) return;
      WritePanoJSPage(bytes, state.TilePrefix, state.Width, state.Height, state.TileWidth);
      filled = true;
    });
    // No system call has failed at this point, so ENOENT is named outright to give the message its
    // usual ending.
    if (!filled)
      throw std::runtime_error("Cannot open file \"" + state.OutputDir + PageName() + "\". " +
                               std::strerror(ENOENT));
  }
};

}  // namespace

void TPanoJSTiles::Prepare(TTileJobState& state) const {
  MakeJobFolder(state, "img");
  // OutputDir is joined as it stands, so it must end in a separator. The prefix must end in five
  // digits and an underscore, since Finish and WritePanoJSPage cut the level out by counting
  // characters.
  state.TilePrefix = state.OutputDir + "img" + kSep + state.ImageName + "_" + Pad5(0) + "_";
}

std::string TPanoJSTiles::TileName(const TTileJobState& state, uint32_t column,
                                   uint32_t row) const {
  return state.TilePrefix + Pad5(static_cast<int32_t>(column)) + "_" +
         Pad5(static_cast<int32_t>(row));
}

const TTileFileLayout& TPanoJSTiles::AfterCut(TViewerLayout choice) const {
  // Zoomify and DeepZoom also lead to the none layout here.
  return choice == TViewerLayout::PanoJS ? PanoJSLayout() : NoneLayout();
}

const TTileFileLayout& PanoJSLayout() {
  static const TPanoJSLayout layout;
  return layout;
}

}  // namespace ardentile
