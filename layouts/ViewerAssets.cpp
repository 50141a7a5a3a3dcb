#include "layouts/ViewerAssets.h"

#include <stdexcept>

namespace ardentile {

void ExtractViewerAssets(const std::string& archiveName, const std::string& destinationFolder) {
  ExtractViewerAssetsFrom(archiveName, destinationFolder);
}

void ExtractViewerAssetsFrom(const std::filesystem::path& archive, const std::string&) {
  throw std::runtime_error("viewer archives not yet available: " + archive.string());
}

}  // namespace ardentile
