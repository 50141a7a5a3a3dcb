/*
 * Compares the names a job would write with what the file system takes, measuring each in its
 * temporary form. The layout lists the paths for the record, their components are measured one by
 * one, and the longest is held against the limit found at the output or the nearest folder above
 * it. For a zip, its path and its own name are tested before the names inside; the first test that
 * fails throws.
 */
#include "engine/OutputNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Failure.h"
#include "layouts/AtomicFile.h"

namespace ardentile {
namespace {

// Keeps the path when one of its components, written under its temporary name, is longer
// than the longest so far.
void Measure(std::string_view path, TLongestName& longest) {
  // For "a/b.png" the ends are 1 and 7, the second being npos cut to the size; start then becomes
  // 8 and the loop ends.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) {
      const std::size_t bytes =
          TemporaryNameFor(std::string(path.substr(start, end - start))).size();
      if (bytes > longest.WrittenBytes) longest = {std::string(path.substr(0, end)), bytes};
    }
    start = end + 1;
  }
}

// What the file system under the path (or the nearest folder above it that exists) takes of
// a name, in bytes.
std::size_t NameMaxAt(std::filesystem::path path) {
  for (; !path.empty(); path = path.parent_path()) {
    // pathconf also returns -1 when there is no limit, leaving errno alone; clearing it first
    // tells that from a missing path.
    errno = 0;
    const long max = ::pathconf(path.c_str(), _PC_NAME_MAX);
    if (max > 0) return static_cast<std::size_t>(max);
    if (errno != ENOENT && errno != ENOTDIR) break;
    // The root is its own parent, so the walk would never end there.
    if (path == path.parent_path()) break;
  }
  return 255;
}

[[noreturn]] void TooLong(const std::filesystem::path& path, std::size_t bytes,
                          std::size_t nameMax) {
  throw TFailure({.Action = "Cannot create file",
                  .Path = path.string(),
                  .Reason = std::string(std::strerror(ENAMETOOLONG)) + ": " +
                            std::to_string(bytes) + " bytes as it is written, where the file " +
                            "system takes " + std::to_string(nameMax) +
                            "; a shorter input name is needed",
                  .Error = ENAMETOOLONG});
}

}  // namespace

TLongestName LongestOutputName(const TLayout& layout, const TJobRecord& record) {
  TLongestName longest;
  const std::optional<TJobTiles> tiles = layout.FileTiles(record);
  if (!tiles) return longest;
  for (const std::vector<std::string>* paths : {&tiles->Files, &tiles->Wholes, &tiles->Folders})
    for (const std::string& path : *paths) Measure(path, longest);
  // Tile names grow with their column and row: the last tile of a level has the longest.
  for (uint32_t level = 0; level < tiles->Levels.size(); ++level) {
    const TJobTiles::TGrid grid = tiles->Levels[level];
    // An empty grid has no last tile: 0 - 1 would wrap round to a huge column or row.
    if (grid.Columns == 0 || grid.Rows == 0) continue;
    for (const auto& [column, row] :
         {std::pair{0u, 0u}, std::pair{grid.Columns - 1, grid.Rows - 1}})
      for (const std::string& path : tiles->Paths(level, column, row)) Measure(path, longest);
  }
  return longest;
}

void RefuseUnwritableOutput(const TLayout& layout, const TJobRecord& record,
                            const std::filesystem::path& output, bool zip, std::size_t nameMax) {
  struct stat info {};
  if (zip && ::lstat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    ThrowFileError("Cannot create file", output.string(), EISDIR);
  if (nameMax == 0) nameMax = NameMaxAt(zip ? output.parent_path() : output);
  const std::filesystem::path folder = zip ? output.parent_path() : output;
  if (zip) {
    const std::size_t written = TemporaryNameFor(output.filename().string()).size();
    if (written > nameMax) TooLong(output, written, nameMax);
  }
  const TLongestName longest = LongestOutputName(layout, record);
  // A name of exactly nameMax bytes passes. With a limit of 255 and the 15 bytes the temporary
  // form adds, 240 bytes fit and 241 do not.
  if (longest.WrittenBytes > nameMax) TooLong(folder / longest.Path, longest.WrittenBytes, nameMax);
}

}  // namespace ardentile
