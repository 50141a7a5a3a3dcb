#include "engine/TileEncoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/FileError.h"
#include "raster/JpegCodec.h"
#include "raster/RasterImage.h"

namespace ardentile {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads as much of the file as there is, up to size bytes, in large blocks.
void ReadUpTo(int fd, uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace

void EncodeTile(const std::string& name, uint16_t width, uint16_t height) {
  const std::string strip = name + ".raw";
  {
    Fd file{::open(strip.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) ThrowFileError("Cannot open file", strip, errno);
    // White shows through wherever the strip file is short.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0xFF);
    ReadUpTo(file.fd, pixels.data(), pixels.size());
    ::close(file.fd);
    file.fd = -1;
    WriteJpegFile(name + ".jpg", pixels.data(), width, height, TJpegPixelOrder::RGB, JpegQuality());
  }
  std::remove(strip.c_str());
}

}  // namespace ardentile
