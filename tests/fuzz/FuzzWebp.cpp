// The command line's WebP reader and its colour conversion, on arbitrary bytes.
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ardentile::fuzz::ReadAsTheCommandLine(ardentile::fuzz::WriteInput("input.webp", data, size));
  return 0;
}
