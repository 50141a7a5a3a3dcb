// A shard's lines file reader on arbitrary bytes. The first three bytes are the caller's
// side: how many lines and values a line it expects, and whether the file is resealed
// with a matching checksum; the rest is the file.
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/JobState.h"
#include "tests/fuzz/FuzzJobFiles.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ardentile;

namespace {

constexpr uint32_t kShard = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const uint64_t lines = data[0] % 8;
  const std::size_t values = data[1] % 16 + 1;
  std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (data[2] & 1) bytes = fuzz::Resealed(bytes);
  const std::string path =
      fuzz::WriteInput("shard.lines", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  try {
    TShardLines reader(path, fuzz::kJobRecordText, kShard, lines, values);
    std::vector<float> line(values);
    for (uint64_t n = 0; n < lines; ++n) {
      reader.Next(line.data());
      // A value handed on is one a filter can have made: finite, and not huge.
      for (const float value : line)
        if (!std::isfinite(value) || std::fabs(value) > 1e6f) std::abort();
    }
    reader.Finish();
  } catch (const std::runtime_error&) {
    return 0;
  }
  // Read whole: the file is exactly its header, lines and checksum.
  if (bytes.size() != LinesHeader(fuzz::kJobRecordText, kShard, lines).size() +
                          lines * values * sizeof(float) + sizeof(uint32_t))
    std::abort();
  return 0;
}
