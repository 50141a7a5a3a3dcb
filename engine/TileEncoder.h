#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "layouts/StoreWriter.h"
#include "raster/TileFormat.h"

namespace ardentile {

class TOutputSink;
class TOutputStore;

// Turns the strip file name + ".raw" (3 bytes a pixel, red green blue, rows top down) into
// the bytes of the JPEG tile name + ".jpg", as the job encodes JPEG. Touches no file but the
// strip, so it may run on a worker thread; StoreTile writes the tile on the job's thread.
// A strip file that cannot be opened raises TFailure; a short one leaves the missing pixels
// white; a JPEG that cannot be made raises the saving error (RasterFailure) with the tile's
// path and the reason.
// name is the tile's path in the store that holds the strips.
std::vector<uint8_t> EncodeTile(const TOutputStore& store, const std::string& name, uint16_t width,
                                uint16_t height, const TTileEncoding& jpeg);
// A tile file on its way out: made on a worker, it takes its name on the job's thread, in the
// job's order, where a sequential job would write it. Into a folder store the worker writes
// it under a temporary name, so that the rename alone is left for the job's thread; for any
// other output its bytes wait for the sink.
class TStagedTile {
 public:
  // On the worker. store: the folder store the job's sink writes into, or null; storePath:
  // the tile's path in it; path: its path for the sink and in messages. A store that cannot
  // take it keeps the failure for Place, as a write on the job's thread would meet it.
  static TStagedTile Stage(TOutputStore* store, const std::string& storePath, std::string path,
                           std::vector<uint8_t> bytes);
  // The tile takes its name, or is written through the sink; raises the saving error as
  // WriteTileFile does. Once only.
  void Place(TOutputSink& sink);

 private:
  std::string path_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<TStoreWriter> staged_;
  std::exception_ptr failed_;
};

// Writes the tile tile + ".jpg" through the sink and deletes the strip file strip + ".raw" of
// the store (a scratch file of the work folder, never output), which goes even when the tile
// cannot be written.
void StoreTile(TOutputSink& sink, const std::string& tile, TOutputStore& store,
               const std::string& strip, const std::vector<uint8_t>& jpeg);
// The same for a tile staged by the worker that encoded it.
void StoreTile(TOutputSink& sink, TStagedTile& tile, TOutputStore& store, const std::string& strip);

// Writes the tile through the sink (a folder's puts it in place whole, never half a tile under
// its name). A write the system refuses raises the saving error (RasterFailure) naming the
// path and the system's reason; other sink failures pass as they are.
void WriteTileFile(TOutputSink& sink, const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace ardentile
