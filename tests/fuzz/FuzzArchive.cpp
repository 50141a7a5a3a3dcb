// The viewer asset archive reader on arbitrary bytes: whatever an archive says, nothing is
// written outside the destination folder.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "layouts/ViewerAssets.h"
#include "tests/AssetFolder.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ardentile;
namespace fs = std::filesystem;

namespace {

// Everything below the jail except the destination and the archive itself must stay as it
// was: empty but for those two.
void CheckNothingEscaped(const fs::path& jail, const fs::path& destination,
                         const fs::path& archive) {
  for (const auto& entry : fs::directory_iterator(jail)) {
    if (entry.path() == destination || entry.path() == archive) continue;
    std::fprintf(stderr, "written outside the destination: %s\n", entry.path().c_str());
    std::abort();
  }
  // Inside it, only plain files and folders: no link that leads elsewhere.
  if (!fs::exists(destination)) return;
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory())) {
      std::fprintf(stderr, "not a plain file: %s\n", entry.path().c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fs::path jail = fuzz::WorkFolder() / "jail";
  const fs::path destination = jail / "inner" / "out";
  std::error_code ignored;
  fs::remove_all(jail, ignored);
  fs::create_directories(jail / "inner");
  const fs::path archive = jail / "inner" / "assets.z";
  {
    std::FILE* file = std::fopen(archive.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
  }
  try {
    test::UnpackIntoFolder(archive, destination.string() + "/");
  } catch (const std::runtime_error&) {
    // A refused or damaged archive is an answer, not a finding.
  }
  CheckNothingEscaped(jail, jail / "inner", archive);
  CheckNothingEscaped(jail / "inner", destination, archive);
  return 0;
}
