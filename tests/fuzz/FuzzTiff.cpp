// TIFF header check and line reader, libtiff underneath, on arbitrary bytes.
#include <algorithm>

#include "source/InputCheck.h"
#include "source/VorelManager.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ardentile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallTiffHandlers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TQuietHost host;
  TVorel vorel;
  vorel.FileName = fuzz::WriteInput("input.tif", data, size);
  // The command line's reading of the same file: grey, palette, CMYK and 16 bits converted.
  fuzz::ReadAsTheCommandLine(vorel.FileName);
  ReadTiffHeader(vorel, host);
  // The window's own limits; lines of more than 16 MiB only cost the fuzzer time.
  if (!vorel.Valid || vorel.Width > kMaxImageSide || vorel.Height > kMaxImageSide ||
      static_cast<uint64_t>(vorel.Width) * vorel.BytesPerPixel > (16u << 20))
    return 0;
  if (!OpenInFile(vorel, vorel.FileName, host)) return 0;
  // The first lines in order, as the job reads them, then the last one out of order.
  const uint32_t lines = std::min<uint32_t>(vorel.Height, 64);
  for (uint32_t line = 0; line < lines; ++line) {
    const int64_t got = ReadInLine(vorel, line);
    if (got != 0 && got != vorel.LineSize) std::abort();
    if (got == 0) break;
  }
  ReadInLine(vorel, vorel.Height - 1);
  ReadInLine(vorel, vorel.Height);
  CloseInFile(vorel);
  return 0;
}
