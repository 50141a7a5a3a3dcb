/*
 * Makes one folder or a whole chain of them, taking a directory that is already there as success,
 * and turns a failure into an exception that carries the caller's folder text and the system's
 * error code.
 */
#include "layouts/FolderPath.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/Failure.h"

namespace ardentile {

namespace {

[[noreturn]] void Fail(const std::string& folder, const std::error_code& error) {
  ThrowFileError("Cannot create folder", folder, error.value());
}

std::filesystem::path WithoutTrailingSeparator(const std::string& folder) {
  // A lone `/` is kept, so the root does not become an empty path; "/a/b//" gives "/a/b".
  std::string text = folder;
  while (text.size() > 1 && text.back() == kSep) text.pop_back();
  return text;
}

}  // namespace

void EnsureFolder(const std::string& folder) {
  const auto path = WithoutTrailingSeparator(folder);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return;
  if (!std::filesystem::create_directory(path, error) || error) {
    // The shards of a sharded job make the same folders side by side: one made in between
    // by another serves as well.
    std::error_code again;
    if (std::filesystem::is_directory(path, again)) return;
    // The call can return false without an error, so a name that is no directory gets a code to
    // report.
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    Fail(folder, error);
  }
}

void EnsureFolderChain(const std::string& folder) {
  const auto path = WithoutTrailingSeparator(folder);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return;
  std::filesystem::create_directories(path, error);
  if (error || !std::filesystem::is_directory(path)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    Fail(folder, error);
  }
}

}  // namespace ardentile
