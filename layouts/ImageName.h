#pragma once

#include <filesystem>
#include <string>

namespace ardentile {

// The name a job gives its image's files and pages: the input's file name without its
// extension (photo.tif and photo.tiff give photo), or the whole file name where that would
// leave no name of its own: an input without an extension (scan), and one whose name without
// the extension is "." or ".." (..png, ...png), which as a file or folder name would point
// at the folder itself or climb out of it.
std::string ImageNameOf(const std::filesystem::path& input);

// Whether the image name is the input's whole file name, so that a folder of that name
// beside the input would be the input itself.
bool NamedAsTheInput(const std::filesystem::path& input);

}  // namespace ardentile
