#include "engine/TileEncoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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

// Reads as much of the file as there is, up to size bytes, in large blocks; returns how
// much that was.
std::size_t ReadUpTo(int fd, uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

std::vector<uint8_t> EncodeStrip(const std::string& name, uint16_t width, uint16_t height) {
  const std::string strip = name + ".raw";
  Fd file{::open(strip.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) ThrowFileError("Cannot open file", strip, errno);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  const std::size_t got = ReadUpTo(file.fd, pixels.data(), pixels.size());
  // White shows through wherever the strip file is short.
  std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(got), pixels.end(), uint8_t{0xFF});
  try {
    return EncodeJpeg(pixels.data(), width, height, TJpegPixelOrder::RGB, JpegQuality());
  } catch (const JpegCodecError&) {
    return {};  // the tile is missing, as when its file cannot be written
  }
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (file.fd < 0) return false;
  const uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t done = ::write(file.fd, data, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    left -= static_cast<std::size_t>(done);
  }
  const int fd = file.fd;
  file.fd = -1;
  return ::close(fd) == 0;
}

void StoreTile(const std::string& name, const std::vector<uint8_t>& jpeg) {
  // A tile that cannot be written is left missing without a word; the strip goes anyway.
  if (!jpeg.empty()) WriteWholeFile(name + ".jpg", jpeg);
  std::remove((name + ".raw").c_str());
}

void EncodeTile(const std::string& name, uint16_t width, uint16_t height) {
  StoreTile(name, EncodeStrip(name, width, height));
}

}  // namespace ardentile
