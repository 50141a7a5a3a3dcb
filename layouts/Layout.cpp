#include "layouts/Layout.h"

#include "layouts/PyramidLayout.h"
#include "layouts/TileLayout.h"

namespace ardentile {

std::unique_ptr<TJobFiles> TLayout::JobFiles(const TJobRecord& record,
                                             const std::vector<std::string>& assetFiles) const {
  std::optional<TLayoutFileRules> rules = FileRules(record);
  if (!rules) return nullptr;
  return JobFilesByRules(record, std::move(*rules), assetFiles);
}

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

}  // namespace ardentile
