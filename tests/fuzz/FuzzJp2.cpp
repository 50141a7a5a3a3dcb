// The command line's JPEG 2000 reader and its colour conversion, on arbitrary bytes.
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ardentile::fuzz::ReadAsTheCommandLine(ardentile::fuzz::WriteInput("input.jp2", data, size));
  return 0;
}
