/*
 * Answers a viewer layout's page name from its registered tile layout.
 */
#include "engine/JobHost.h"

#include "layouts/TileLayout.h"

namespace ardentile {

std::string ViewPageName(TViewerLayout layout) {
  return TileLayoutOf(layout).PageName();
}

}  // namespace ardentile
