#include "engine/TileEncoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Failure.h"
#include "base/Fd.h"
#include "layouts/AtomicFile.h"
#include "layouts/OutputSink.h"
#include "layouts/OutputStore.h"
#include "raster/JpegCodec.h"
#include "raster/RasterImage.h"

namespace ardentile {

std::vector<uint8_t> EncodeTile(const TOutputStore& store, const std::string& name, uint16_t width,
                                uint16_t height, const TTileEncoding& jpeg) {
  const TFd file = store.Open(name + ".raw", O_RDONLY);
  if (!file.IsOpen()) ThrowFileError("Cannot open file", store.Shown(name + ".raw"), errno);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  const std::size_t got = ReadUpTo(file.Get(), pixels.data(), pixels.size());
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
