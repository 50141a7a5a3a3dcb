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

namespace {

// A write the system refused is the tile's saving error; the sink's own refusals (a path
// outside the output, say) pass as they are.
[[noreturn]] void RethrowAsSavingError(const std::string& path) {
  try {
    throw;
  } catch (const TFailure& error) {
    if (error.Error() == 0) throw;
    ThrowSavingError(path, std::strerror(error.Error()), error.Error());
  }
}

std::string FolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void WriteTileFile(TOutputSink& sink, const std::string& path, const std::vector<uint8_t>& bytes) {
  try {
    sink.Write(path, bytes);
  } catch (...) {
    RethrowAsSavingError(path);
  }
}

TStagedTile TStagedTile::Stage(TOutputStore* store, const std::string& storePath, std::string path,
                               std::vector<uint8_t> bytes) {
  TStagedTile tile;
  tile.path_ = std::move(path);
  // A folder the job has not made yet is made where a sequential job makes it: the bytes wait.
  const std::string folder = FolderPart(storePath);
  if (store == nullptr || (!folder.empty() && !store->IsFolder(folder))) {
    tile.bytes_ = std::move(bytes);
    return tile;
  }
  try {
    std::unique_ptr<TStoreWriter> file = store->Begin(storePath);
    file->Write(bytes.data(), bytes.size());
    file->Flush();
    tile.staged_ = std::move(file);
  } catch (...) {
    tile.failed_ = std::current_exception();
  }
  return tile;
}

void TStagedTile::Place(TOutputSink& sink) {
  if (!staged_ && !failed_) {
    WriteTileFile(sink, path_, bytes_);
    return;
  }
  try {
    if (failed_) std::rethrow_exception(failed_);
    staged_->Commit();
    staged_.reset();
  } catch (...) {
    staged_.reset();
    RethrowAsSavingError(path_);
  }
}

void StoreTile(TOutputSink& sink, TStagedTile& tile, TOutputStore& store,
               const std::string& strip) {
  // The strip goes whether or not its tile could be written; a tile that cannot ends the job.
  try {
    tile.Place(sink);
  } catch (...) {
    try {
      store.Remove(strip + ".raw");
    } catch (const std::exception&) {
    }
    throw;
  }
  store.Remove(strip + ".raw");
}

void StoreTile(TOutputSink& sink, const std::string& tile, TOutputStore& store,
               const std::string& strip, const std::vector<uint8_t>& jpeg) {
  TStagedTile staged = TStagedTile::Stage(nullptr, {}, tile + ".jpg", jpeg);
  StoreTile(sink, staged, store, strip);
}

}  // namespace ardentile
