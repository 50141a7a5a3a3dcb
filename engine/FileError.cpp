/*
 * Builds and throws a FileError from the error number passed in, not from errno itself.
 */
#include "engine/FileError.h"

#include <cstring>

namespace ardentile {

void ThrowFileError(const char* what, const std::string& path, int error) {
  throw FileError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

}  // namespace ardentile
