/*
 * Names an output by its last path component, dropping trailing slashes because "out/" has an
 * empty filename.
 */
#include "layouts/SziSink.h"

namespace ardentile {

std::string SziName(const std::filesystem::path& output) {
  std::string path = output.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return std::filesystem::path(path).filename().string();
}

}  // namespace ardentile
