#include "engine/JobHost.h"

namespace ardentile {

std::string ViewPageName(TViewerLayout layout) {
  switch (layout) {
    case TViewerLayout::PanoJS:
      return "PanoJS.html";
    case TViewerLayout::DeepZoom:
      return "DeepZoom.html";
    case TViewerLayout::Zoomify:
      return "OpenZoom.html";
    case TViewerLayout::None:
      return "";
  }
  return "";
}

}  // namespace ardentile
