#include "engine/TileEncoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Failure.h"
#include "layouts/AtomicFile.h"
#include "layouts/OutputSink.h"
#include "layouts/OutputStore.h"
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

std::vector<uint8_t> EncodeTile(const TOutputStore& store, const std::string& name, uint16_t width,
                                uint16_t height, const TTileEncoding& jpeg) {
  Fd file{store.Open(name + ".raw", O_RDONLY).Release()};
  if (file.fd < 0) ThrowFileError("Cannot open file", store.Shown(name + ".raw"), errno);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  const std::size_t got = ReadUpTo(file.fd, pixels.data(), pixels.size());
  // White shows through wherever the strip file is short.
  std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(got), pixels.end(), uint8_t{0xFF});
  try {
    return EncodeJpeg(pixels.data(), width, height, TJpegPixelOrder::RGB, jpeg);
  } catch (const TFailure& error) {
    ThrowSavingError(store.Shown(name + ".jpg"), error.what());
  }
}

void WriteTileFile(TOutputSink& sink, const std::string& path, const std::vector<uint8_t>& bytes) {
  try {
    sink.Write(path, bytes);
  } catch (const TFailure& error) {
    // A write the system refused is the tile's saving error; the sink's own refusals (a path
    // outside the output, say) pass as they are.
    if (error.Error() == 0) throw;
    ThrowSavingError(path, std::strerror(error.Error()), error.Error());
  }
}

void StoreTile(TOutputSink& sink, const std::string& tile, TOutputStore& store,
               const std::string& strip, const std::vector<uint8_t>& jpeg) {
  // The strip goes whether or not its tile could be written; a tile that cannot ends the job.
  try {
    WriteTileFile(sink, tile + ".jpg", jpeg);
  } catch (...) {
    try {
      store.Remove(strip + ".raw");
    } catch (const std::exception&) {
    }
    throw;
  }
  store.Remove(strip + ".raw");
}

}  // namespace ardentile
