#pragma once

#include <stdexcept>
#include <string>

namespace ardentile {

// A file or folder the job needs could not be created, opened or written. The text names
// the path and the system's reason, and is what the user sees.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Cannot open file "path". reason" for the current errno.
[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int error);

}  // namespace ardentile
