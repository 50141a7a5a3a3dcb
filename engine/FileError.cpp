#include "engine/FileError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "layouts/JobFiles.h"

namespace ardentile {

void ThrowFileError(const char* what, const std::string& path, int error) {
  throw FileError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

void WriteFileOrThrow(const std::string& path, std::initializer_list<std::string_view> pieces,
                      const std::string& shown, int extraFlags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, 0644);
  if (fd < 0) ThrowFileError("Cannot create file", shown, errno);
  for (const std::string_view piece : pieces) {
    std::size_t done = 0;
    while (done < piece.size()) {
      const ssize_t wrote = ::write(fd, piece.data() + done, piece.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        const int error = wrote < 0 ? errno : ENOSPC;
        ::close(fd);
        ::unlink(path.c_str());
        ThrowFileError("Cannot write file", shown, error);
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    ThrowFileError("Cannot write file", shown, error);
  }
}

void ReplaceFileOrThrow(const std::string& path, std::initializer_list<std::string_view> pieces) {
  const std::string part = path + kPartSuffix;
  WriteFileOrThrow(part, pieces, path);
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(part.c_str());
    ThrowFileError("Cannot write file", path, error);
  }
}

}  // namespace ardentile
