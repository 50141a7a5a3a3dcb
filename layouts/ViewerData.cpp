/*
 * Builds the script that hands a viewer page its pyramid geometry, for Zoomify and Deep Zoom. Both
 * writers choose a level count and a place, let DataScript compose the lines, and send them
 * through the sink with WriteTextLines. They differ in that Zoomify also passes tile-group rules,
 * and an empty rule list leaves those fields out.
 */
#include "layouts/ViewerData.h"

#include <algorithm>
#include <vector>

#include "layouts/LevelCount.h"
#include "layouts/PyramidGeometry.h"
#include "layouts/TextFile.h"
#include "layouts/WebText.h"

namespace ardentile {
namespace {

// The name goes in unescaped, so it must be plain text that needs no JSON escaping.
std::string Field(const char* name, uint64_t value) {
  return std::string("\"") + name + "\": " + std::to_string(value);
}

// Levels come from the builder full resolution first; the pages number them from the smallest.
std::vector<std::string> DataScript(const char* layout, const std::string& imageName,
                                    uint32_t width, uint32_t height, uint32_t tileWidth,
                                    uint32_t tileHeight, uint32_t levelCount,
                                    const std::vector<TZoomifyGroupRule>& groups) {
  std::vector<TLevelGeometry> levels =
      HalvingLevels(width, height, tileWidth, tileHeight, levelCount);
  // From here on s counts from the smallest level, and groups is read with the same s: its entry 0
  // must belong to the smallest level, and a list that is not empty needs a rule for each level.
  std::reverse(levels.begin(), levels.end());
  // The image name is first made valid UTF-8 and then quoted; the layout is inserted as it is.
  std::vector<std::string> lines = {
      "// Written by Ardentile's tiling job for its viewer page.",
      std::string("var ArdentileViewerData = {\"layout\": \"") + layout +
          "\", \"name\": " + JsonString(ShownUtf8(imageName)) + ", " + Field("width", width) +
          ", " + Field("height", height) + ", " + Field("tileWidth", tileWidth) + ", " +
          Field("tileHeight", tileHeight) + ", \"levels\": ["};
  for (std::size_t s = 0; s < levels.size(); ++s) {
    const TLevelGeometry& g = levels[s];
    std::string line = "  {" + Field("width", g.Width) + ", " + Field("height", g.Height) + ", " +
                       Field("columns", g.Columns) + ", " + Field("rows", g.Rows) + ", " +
                       Field("lastColumnWidth", g.LastColumnWidth) + ", " +
                       Field("lastRowHeight", g.LastRowHeight);
    if (!groups.empty())
      line += ", " + Field("groupBase", groups[s].Base) + ", " +
              Field("groupColumns", groups[s].Columns);
    // The last level gets no comma, so the array stays valid JSON.
    lines.push_back(line + (s + 1 < levels.size() ? "}," : "}"));
  }
  lines.push_back("]};");
  return lines;
}

}  // namespace

bool IsViewerDataPath(std::string_view path) {
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is taken as
  // the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name == kDataScriptName || name == kZoomifyDataName || name == kDeepZoomDataName;
}

void WriteZoomifyViewerData(TOutputSink& sink, const std::string& rootFolder,
                            const std::string& imageName, uint32_t width, uint32_t height,
                            uint32_t tileWidth, uint32_t tileHeight) {
  // One count feeds both the levels and the group rules, which keeps the two lists in step.
  const uint32_t levelCount = CountLevels(width, height, tileWidth);
  WriteTextLines(sink, rootFolder + kZoomifyDataName,
                 DataScript("zoomify", imageName, width, height, tileWidth, tileHeight, levelCount,
                            ZoomifyGroupRules(width, height, tileWidth, levelCount)));
}

void WriteDeepZoomViewerData(TOutputSink& sink, const std::string& rootFolder,
                             const std::string& imageName, uint32_t width, uint32_t height,
                             uint32_t tileWidth, uint32_t tileHeight) {
  // The root folder ends in its separator, so the two parent steps can be appended directly.
  WriteTextLines(sink, rootFolder + "../../" + kDeepZoomDataName,
                 DataScript("deepzoom", imageName, width, height, tileWidth, tileHeight,
                            DeepZoomTopLevel(width, height), {}));
}

}  // namespace ardentile
