// The job record parser on arbitrary text, and the file set of a record it takes asked
// about a path, as a folder's listing asks it. The input is the record, then a NUL, then
// the path.
#include <cstdlib>
#include <string>
#include <string_view>

#include "layouts/JobFiles.h"

using namespace ardentile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string path(nul == std::string_view::npos ? std::string_view()
                                                       : input.substr(nul + 1));
  const std::optional<TJobRecord> record = ParseJobRecord(text);
  if (!record) return 0;
  // What is written is read back the same.
  if (ParseJobRecord(FormatJobRecord(*record)) != record) std::abort();
  const auto files = JobFilesOf(*record, {"viewer.js", "css/viewer.css"});
  if (!files) std::abort();
  files->HasFile(path);
  files->IsTileFile(path);
  files->IsLeftover(path);
  files->HasFolder(path);
  return 0;
}
