#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "source/InputCheck.h"
#include "source/MessageHost.h"
#include "source/VorelManager.h"
#include "tests/fuzz/FuzzWorkFolder.h"

namespace ardentile::fuzz {

// The input bytes as a file of that name in the work folder; the readers only take paths.
inline std::string WriteInput(const std::string& name, const uint8_t* data, std::size_t size) {
  const std::string path = (WorkFolder() / name).string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

// Messages are part of the normal answer to a bad file; the fuzzer only looks for crashes.
class TQuietHost : public TMessageHost {
 public:
  void ShowMessage(const std::string&) override { ++shown; }
  int shown = 0;
};

// The command line's check and reading of a file: every reader of the list, by content, then
// the first lines in order as the job reads them and the last one out of order. An image of
// more than `maxPixels` is only checked: a reader that decodes more than the lines asked for
// (a band of whole tile rows) costs time in proportion to the pixels a small file names.
inline void ReadAsTheCommandLine(const std::string& path, uint64_t maxPixels = UINT64_MAX) {
  TQuietHost host;
  TVorel vorel;
  TInputPolicy policy;
  policy.AnyFormat = true;
  // The raw question is never asked: only content-chosen readers are fuzzed here.
  struct TNoAnswer : TRawInfoProvider {
    std::optional<TRawAnswer> AskRawInfo(int64_t) override { return std::nullopt; }
  } noAnswer;
  if (!CheckInputFile(vorel, path, host, noAnswer, policy)) return;
  // Lines of more than 16 MiB only cost the fuzzer time.
  if (static_cast<uint64_t>(vorel.Width) * 4 > (16u << 20)) return;
  if (static_cast<uint64_t>(vorel.Width) * vorel.Height > maxPixels) return;
  for (const bool keepAlpha : {false, true}) {
    vorel.KeepAlpha = keepAlpha;
    if (!OpenInFile(vorel, path, host)) return;
    const uint32_t lines = vorel.Height < 64 ? vorel.Height : 64;
    for (uint32_t line = 0; line < lines; ++line) {
      const int64_t got = ReadInLine(vorel, line);
      if (got != 0 && got != vorel.LineSize) std::abort();
      if (got == 0) break;
    }
    ReadInLine(vorel, vorel.Height - 1);
    ReadInLine(vorel, vorel.Height);
    CloseInFile(vorel);
  }
}

}  // namespace ardentile::fuzz
