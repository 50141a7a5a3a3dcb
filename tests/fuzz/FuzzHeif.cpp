// The command line's HEIF and AVIF reader, libheif underneath, on arbitrary bytes.
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ardentile::fuzz::ReadAsTheCommandLine(ardentile::fuzz::WriteInput("input.heic", data, size));
  return 0;
}
