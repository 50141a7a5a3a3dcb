// LoadRaster on arbitrary bytes: a tile file that was damaged on disk.
#include "raster/RasterImage.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ardentile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteInput("tile.jpg", data, size);
  RasterImage image;
  try {
    if (LoadRaster(path, image) && !IsValidRaster(image)) std::abort();
  } catch (const TFailure&) {
    if (IsValidRaster(image) || !image.Bits.empty()) std::abort();  // nothing half-loaded
  }
  return 0;
}
