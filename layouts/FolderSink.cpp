/*
 * Writes output files below a root folder, making parent folders on the way and handing the bytes
 * to an atomic write, or to a hard link when the same content already exists.
 */
#include "layouts/FolderSink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "base/Failure.h"
#include "layouts/AtomicFile.h"

namespace ardentile {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int error) {
  ThrowFileError(what, path.string(), error);
}

}  // namespace

TFolderSink::TFolderSink(std::filesystem::path root) : root_(std::move(root)) {
  std::error_code error;
  std::filesystem::create_directories(root_, error);
  if (error) Fail("Cannot create folder", root_, error.value());
}

void TFolderSink::MakeFolderOf(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  // Remembers one folder only, which spares a system call when files of the same folder follow one
  // another; it is set after success, so a failed folder is tried again.
  if (folder == lastFolder_) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) Fail("Cannot create folder", folder, error.value());
  lastFolder_ = folder;
}

void TFolderSink::WriteSame(const std::string& path, const std::string& existing,
                            std::span<const uint8_t> bytes) {
  const std::filesystem::path target = root_ / path;
  MakeFolderOf(target);
  // When no link can be made, Write stores the bytes and finds the folder already remembered.
  if (LinkAtomically((root_ / existing).string(), target.string())) return;
  Write(path, bytes);
}

void TFolderSink::Write(const std::string& path, std::span<const uint8_t> bytes) {
  const std::filesystem::path target = root_ / path;
  MakeFolderOf(target);
  WriteFileAtomically(
      target.string(),
      {std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
}

}  // namespace ardentile
