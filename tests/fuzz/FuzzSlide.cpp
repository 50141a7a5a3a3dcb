// The command line's whole-slide reader, OpenSlide underneath, on arbitrary bytes named as an
// Aperio slide.
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // A slide is read in bands of whole tile rows, and OpenSlide lays out the tiles a file lacks
  // as transparent ones at no cost: a few bytes can name a slide of millions of pixels, all
  // converted whatever lines are asked. Those beyond a quarter of a million say nothing more.
  ardentile::fuzz::ReadAsTheCommandLine(ardentile::fuzz::WriteInput("input.svs", data, size),
                                        uint64_t{1} << 18);
  return 0;
}
