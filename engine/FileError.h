#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ardentile {

// A file or folder the job needs could not be created, opened or written. The text names
// the path and the system's reason, and is what the user sees.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Cannot open file "path". reason" for the current errno.
[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int error);

// Writes the pieces one after another into the file (made, or emptied first; extraFlags adds
// to the open flags). On failure removes it and throws a FileError that names `shown`.
void WriteFileOrThrow(const std::string& path, std::initializer_list<std::string_view> pieces,
                      const std::string& shown, int extraFlags = 0);
// The same, written aside under path + ".part" and renamed over the file, so that a reader
// finds the old file or the new one, never a part.
void ReplaceFileOrThrow(const std::string& path, std::initializer_list<std::string_view> pieces);

}  // namespace ardentile
