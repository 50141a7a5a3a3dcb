// Kolor Raw header check and line reader on arbitrary bytes.
#include <algorithm>

#include "source/VorelManager.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ardentile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TQuietHost host;
  TVorel vorel;
  vorel.FileName = fuzz::WriteInput("input.kro", data, size);
  ReadKroHeader(vorel, host);
  // Lines of more than 16 MiB only cost the fuzzer time: the reader takes one line at once.
  if (!vorel.Valid || static_cast<uint64_t>(vorel.Width) * vorel.BytesPerPixel > (16u << 20))
    return 0;
  if (!OpenInFile(vorel, vorel.FileName, host)) return 0;
  const uint32_t lines = std::min<uint32_t>(vorel.Height, 64);
  for (uint32_t line = 0; line < lines; ++line) {
    const int64_t got = ReadInLine(vorel, line);
    if (got < 0 || got > vorel.LineSize) std::abort();
    if (got == 0) break;
  }
  CloseInFile(vorel);
  return 0;
}
