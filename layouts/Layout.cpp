#include "layouts/Layout.h"

#include <algorithm>

#include "layouts/PyramidLayout.h"
#include "layouts/TileLayout.h"

namespace ardentile {

bool TLayoutLimits::TakesTileSize(uint32_t size) const {
  if (size < MinTileSize || size > MaxTileSize) return false;
  return TileSizes.empty() ||
         std::find(TileSizes.begin(), TileSizes.end(), size) != TileSizes.end();
}

std::optional<TJobTiles> TLayout::FileTiles(const TJobRecord& record) const {
  std::optional<TLayoutFileRules> rules = FileRules(record);
  if (!rules) return std::nullopt;
  return TilesByRules(record, std::move(*rules));
}

std::unique_ptr<TJobFiles> TLayout::JobFiles(const TJobRecord& record,
                                             const std::vector<std::string>& assetFiles) const {
  std::optional<TJobTiles> tiles = FileTiles(record);
  if (!tiles) return nullptr;
  return JobFilesOf(std::move(*tiles), assetFiles);
}

// Each defined in its layout's own file, and named nowhere else.
const TPyramidLayout& DziLayout();
const TPyramidLayout& IiifLayout();
const TPyramidLayout& XyzLayout();

const std::vector<const TLayout*>& Layouts() {
  // A new layout is one file and one entry here.
  static const std::vector<const TLayout*> layouts{
      &PanoJSLayout(), &ZoomifyLayout(), &DeepZoomLayout(), &NoneLayout(),
      &DziLayout(),    &IiifLayout(),    &XyzLayout(),
  };
  return layouts;
}

const TLayout* FindLayout(std::string_view name) {
  for (const TLayout* layout : Layouts())
    if (layout->Name() == name) return layout;
  return nullptr;
}

const TLayout& FindLayout(TViewerLayout choice) {
  for (const TLayout* layout : Layouts())
    if (layout->Choice() == choice) return *layout;
  // Every choice has its layout (the layout tests see to it).
  return NoneLayout();
}

}  // namespace ardentile
