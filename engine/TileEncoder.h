#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// Writes the tile tile + ".jpg" through the sink and deletes the strip file strip + ".raw" of
// the store (a scratch file of the work folder, never output), which goes even when the tile
// cannot be written.
void StoreTile(TOutputSink& sink, const std::string& tile, TOutputStore& store,
               const std::string& strip, const std::vector<uint8_t>& jpeg);

// Writes the tile through the sink (a folder's puts it in place whole, never half a tile under
// its name). A write the system refuses raises the saving error (RasterFailure) naming the
// path and the system's reason; other sink failures pass as they are.
void WriteTileFile(TOutputSink& sink, const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace ardentile
