// The saved state reader on arbitrary bytes, as found and as resealed with a matching
// checksum.
#include <cstdlib>
#include <string>

#include "engine/JobState.h"
#include "tests/fuzz/FuzzJobFiles.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ardentile;

namespace {

constexpr uint64_t kMaxPyramidBytes = 1 << 16;

// A state that is read must be the very bytes its header, builder's state and checksum make.
void ReadAndCompare(const std::string& bytes) {
  const std::string path =
      fuzz::WriteInput("state", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const TStateReading reading = ReadState(path, fuzz::kJobRecordText, kMaxPyramidBytes);
  if (!reading.State) {
    if (reading.Refusal.empty()) std::abort();
    return;
  }
  if (reading.State->Pyramid.size() > kMaxPyramidBytes) std::abort();
  const std::vector<uint8_t> header =
      StateHeader(fuzz::kJobRecordText, reading.State->Marks, reading.State->Pyramid.size());
  std::string again(header.begin(), header.end());
  again.append(reading.State->Pyramid.begin(), reading.State->Pyramid.end());
  again.append(sizeof(uint32_t), '\0');
  if (fuzz::Resealed(again) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAndCompare(bytes);
  ReadAndCompare(fuzz::Resealed(bytes));
  return 0;
}
