#pragma once

#include <filesystem>
#include <string>

namespace ardentile {

// Unpacks a viewer asset archive from the program's own folder into the destination folder.
void ExtractViewerAssets(const std::string& archiveName, const std::string& destinationFolder);
void ExtractViewerAssetsFrom(const std::filesystem::path& archive,
                             const std::string& destinationFolder);

}  // namespace ardentile
