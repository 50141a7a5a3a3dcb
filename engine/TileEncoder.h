#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/TileFormat.h"

namespace ardentile {

// Turns the strip file name + ".raw" (3 bytes a pixel, red green blue, rows top down) into
// the JPEG tile name + ".jpg" as the job encodes JPEG, then deletes the strip file.
// A strip file that cannot be opened raises TFailure and stays; a short one leaves the
// missing pixels white; a JPEG that cannot be made or written raises the saving error
// (RasterFailure) with the tile's path and the reason, and the strip file goes all the same.
void EncodeTile(const std::string& name, uint16_t width, uint16_t height,
                const TTileEncoding& jpeg);

// The two halves of EncodeTile, so the pixel work can run on a worker thread while the
// files on disk change only on the job's thread, in order.
std::vector<uint8_t> EncodeStrip(const std::string& name, uint16_t width, uint16_t height,
                                 const TTileEncoding& jpeg);
void StoreTile(const std::string& name, const std::vector<uint8_t>& jpeg);

// Writes the bytes under path + ".part" and renames that into place, so that no reader ever
// sees half a tile under its name. Raises the saving error (RasterFailure) naming the path and
// the system's reason, and leaves no temporary file behind.
void WriteTileFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace ardentile
