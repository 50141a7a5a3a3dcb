// Packs a folder into a viewer asset archive: every file below it, in a stable order,
// with its folder path relative to the packed folder.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layouts/ViewerAssets.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ardentile-pack ARCHIVE.z FOLDER\n");
    return 2;
  }
  try {
    const fs::path root = argv[2];
    std::vector<fs::path> files;
    // Directories get no entry of their own, so an empty folder leaves no trace in the archive.
    for (const auto& item : fs::recursive_directory_iterator(root))
      if (item.is_regular_file()) files.push_back(fs::relative(item.path(), root));
    // Directory iteration order is unspecified; sorting the '/' form makes equal trees pack in the
    // same order.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
      return a.generic_string() < b.generic_string();
    });
    std::string archive;
    for (const auto& file : files) {
      // "img/a/b.png" gives the folder "img\a" and the name "b.png"; a file directly in the root
      // gets an empty folder.
      std::string folder = file.parent_path().generic_string();
      std::replace(folder.begin(), folder.end(), '/', '\\');
      std::ifstream in(root / file, std::ios::binary);
      const std::string contents((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      if (in.bad()) throw std::runtime_error("cannot read " + (root / file).string());
      archive += ardentile::PackViewerEntry(folder, file.filename().string(), contents);
    }
    // Opened only after every input has been read, so an exception while reading leaves an
    // existing archive untouched.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // Closing flushes the buffer, so the check below also catches a write that fails only at that
    // point.
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ardentile-pack: %s\n", error.what());
    return 1;
  }
  return 0;
}
