// The command line's whole-slide reader, OpenSlide underneath, on arbitrary bytes named as an
// Aperio slide.
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ardentile::fuzz::ReadAsTheCommandLine(ardentile::fuzz::WriteInput("input.svs", data, size));
  return 0;
}
