#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The same for the file's directory `index` (from 0, reductions counted): where the one with
// the most pixels of it and its sub-IFDs starts, as TTiffPage::Directory. Empty when there is
// no such directory.
std::optional<uint64_t> FindTiffDirectory(TIFF* tiff, uint32_t index);

// The channels of an OME-TIFF that stores them one to a directory (each plane grey).
struct TOmeChannels {
  // Of the channels shown, as TTiffPage::Directory; empty when the file is no such OME-TIFF.
  std::vector<uint64_t> Directories;
  uint32_t Count = 0;  // the channels the file has
};

// The directories of `channels` (from 1; empty for the first three, or fewer when the file
// has fewer) at the first depth and time of the OME-TIFF's first image, each at its full
// resolution; `fileName` is the file's own name. Empty with the reason when the file is
// such an OME-TIFF but the channels cannot be had.
std::optional<TOmeChannels> FindOmeChannels(TIFF* tiff, const std::string& fileName,
                                            const std::vector<uint32_t>& channels,
                                            std::string& why);

}  // namespace ardentile
