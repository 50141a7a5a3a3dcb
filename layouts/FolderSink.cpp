#include "layouts/FolderSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace ardentile {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

std::filesystem::path TemporaryOf(const std::filesystem::path& target) {
  std::string name(1, '.');
  name.append(target.filename().string()).append(".part");
  return target.parent_path() / name;
}

}  // namespace

TFolderSink::TFolderSink(std::filesystem::path root) : root_(std::move(root)) {
  std::error_code error;
  std::filesystem::create_directories(root_, error);
  if (error) Fail("Cannot create folder", root_, error.value());
}

void TFolderSink::MakeFolderOf(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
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
  const std::filesystem::path temporary = TemporaryOf(target);
  ::unlink(temporary.c_str());
  if (::link((root_ / existing).c_str(), temporary.c_str()) == 0) {
    // Renaming a name over another of the same file leaves both: the temporary one goes.
    const bool renamed = ::rename(temporary.c_str(), target.c_str()) == 0;
    ::unlink(temporary.c_str());
    if (renamed) return;
  }
  Write(path, bytes);
}

void TFolderSink::Write(const std::string& path, std::span<const uint8_t> bytes) {
  const std::filesystem::path target = root_ / path;
  MakeFolderOf(target);
  const std::filesystem::path temporary = TemporaryOf(target);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("Cannot create file", temporary, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(temporary.c_str());
      Fail("Cannot write file", temporary, error);
    }
    done += static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail("Cannot write file", temporary, error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail("Cannot rename to", target, error);
  }
}

}  // namespace ardentile
