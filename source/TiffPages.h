#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ardentile {

// The directory of a TIFF that holds the picture asked for, and what the file has besides.
struct TTiffPage {
  // Where the directory starts, for OpenTiff; 0 when it is the file's first.
  uint64_t Directory = 0;
  // The pages of the file: its directories less the reductions and masks that follow a page.
  uint32_t Pages = 1;
};

// Finds page `page` (1 for the first) and, of it and its sub-IFDs, the one with the most
// pixels: a pyramid that keeps its reductions as sub-IFDs (OME-TIFF) or as directories marked
// reduced (libvips, Aperio) gives its full resolution, a file whose page is a preview its
// picture. Leaves `tiff` at that directory. Empty with the reason when the file has no such
// page or its directories cannot be read.
std::optional<TTiffPage> FindTiffPage(TIFF* tiff, uint32_t page, std::string& why);

}  // namespace ardentile
