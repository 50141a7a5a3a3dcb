#include "layouts/ViewerData.h"

namespace ardentile {

void WriteZoomifyViewerData(const std::string&, uint32_t, uint32_t, uint32_t, uint32_t) {}
void WriteDeepZoomViewerData(const std::string&, uint32_t, uint32_t, uint32_t, uint32_t) {}

}  // namespace ardentile
