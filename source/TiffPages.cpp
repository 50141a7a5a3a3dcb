/*
 * Turns a page number, a directory index or a list of OME channels into byte offsets of TIFF
 * directories, which a later open can seek to. The lookups share one libtiff handle and move its
 * current directory as they go, so each starts by returning to directory 0. They end in the same
 * step, which picks the largest image among a directory and its sub-IFDs.
 */
#include "source/TiffPages.h"

#include <algorithm>
#include <vector>

#include "source/OmeXml.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

// A missing size tag leaves 0, so such a directory never beats another in Largest. Widening before
// the multiplication keeps 100,000 × 100,000 from wrapping at 32 bits.
uint64_t Pixels(TIFF* tiff) {
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  return uint64_t{width} * height;
}

// A directory after the first that only reduces or masks the page before it.
bool PartOfAPage(TIFF* tiff) {
  uint32_t type = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &type);
  return (type & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) != 0;
}

// The offsets of the current directory's sub-IFDs.
std::vector<uint64_t> SubDirectories(TIFF* tiff) {
  uint16_t count = 0;
  uint64_t* offsets = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &offsets) != 1 || offsets == nullptr) return {};
  // Copied because the array belongs to libtiff and does not outlast the move to another
  // directory, which Largest makes while it walks the list.
  return std::vector<uint64_t>(offsets, offsets + count);
}

// Of the current directory and its sub-IFDs, the one with the most pixels.
uint64_t Largest(TIFF* tiff) {
  // The handle ends at whichever directory was visited last, so callers must seek to the returned
  // offset. On a tie the earlier one stays, the main directory first.
  uint64_t best = TIFFCurrentDirOffset(tiff);
  uint64_t most = Pixels(tiff);
  for (const uint64_t sub : SubDirectories(tiff)) {
    if (TIFFSetSubDirectory(tiff, sub) != 1) continue;
    if (Pixels(tiff) > most) {
      most = Pixels(tiff);
      best = sub;
    }
  }
  return best;
}

}  // namespace

std::optional<TTiffPage> FindTiffPage(TIFF* tiff, uint32_t page, std::string& why) {
  if (TIFFSetDirectory(tiff, 0) != 1) {
    why = "its first directory cannot be read";
    return std::nullopt;
  }
  const uint64_t first = TIFFCurrentDirOffset(tiff);
  TTiffPage found;
  std::optional<uint64_t> wanted;
  uint32_t pages = 0;
  do {
    // In a do-while, continue still runs the condition, so the next directory is read. Directories
    // full, reduced, full, mask give 2 pages, and page 2 is the third directory; page 0 matches
    // none.
    if (pages > 0 && PartOfAPage(tiff)) continue;
    if (++pages == page) wanted = TIFFCurrentDirOffset(tiff);
  } while (TIFFReadDirectory(tiff) == 1);
  found.Pages = pages;
  if (!wanted) {
    why = "it has " + FormatGrouped(pages) + (pages == 1 ? " page" : " pages") + ", no page " +
          FormatGrouped(page);
    return std::nullopt;
  }
  if (TIFFSetSubDirectory(tiff, *wanted) != 1) {
    why = "the directory of its page " + FormatGrouped(page) + " cannot be read";
    return std::nullopt;
  }
  const uint64_t chosen = Largest(tiff);
  if (TIFFSetSubDirectory(tiff, chosen) != 1) {
    why = "the directory of its page " + FormatGrouped(page) + " cannot be read";
    return std::nullopt;
  }
  // 0 stands for the first directory; PageHeader tests for it before handing the file to the check
  // that reads only that one.
  found.Directory = chosen == first ? 0 : chosen;
  return found;
}

std::optional<uint64_t> FindTiffDirectory(TIFF* tiff, uint32_t index) {
  if (TIFFSetDirectory(tiff, 0) != 1) return std::nullopt;
  const uint64_t first = TIFFCurrentDirOffset(tiff);
  if (TIFFSetDirectory(tiff, index) != 1) return std::nullopt;
  const uint64_t chosen = Largest(tiff);
  if (TIFFSetSubDirectory(tiff, chosen) != 1) return std::nullopt;
  return chosen == first ? 0 : chosen;
}

std::optional<TOmeChannels> FindOmeChannels(TIFF* tiff, const std::string& fileName,
                                            const std::vector<uint32_t>& channels,
                                            std::string& why) {
  TOmeChannels found;
  const char* description = nullptr;
  if (TIFFSetDirectory(tiff, 0) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description) != 1 || description == nullptr)
    return found;
  // Some writers leave out a colour channel's SamplesPerPixel: the directory says it.
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::optional<TOmeImage> ome = ReadOmeXml(description, fileName);
  // An empty result without a reason means the file is to be read as ordinary pages.
  if (!ome || ome->PlaneChannels() < 2 || samples > 1) return found;
  found.Count = ome->PlaneChannels();
  std::vector<uint32_t> shown = channels;
  if (shown.empty())
    for (uint32_t c = 1; c <= std::min(found.Count, 3u); ++c) shown.push_back(c);
  for (const uint32_t channel : shown) {
    const std::string name = "its channel " + FormatGrouped(channel);
    // Must come before the lookup below, which subtracts 1 from the channel number.
    if (channel < 1 || channel > found.Count) {
      why = "it has " + FormatGrouped(found.Count) + " channels, no channel " +
            FormatGrouped(channel);
      return std::nullopt;
    }
    const std::optional<uint32_t> index = ome->ChannelDirectories[channel - 1];
    if (!index) {
      why = name + " lies in another file";
      return std::nullopt;
    }
    const std::optional<uint64_t> directory = FindTiffDirectory(tiff, *index);
    if (!directory) {
      why = name + " lies in directory " + FormatGrouped(*index + 1) + ", which cannot be read";
      return std::nullopt;
    }
    // Kept in the order asked for, repeats included, since position decides which colour a plane
    // becomes.
    found.Directories.push_back(*directory);
  }
  return found;
}

}  // namespace ardentile
