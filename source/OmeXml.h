#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardentile {

// What the OME-XML of an OME-TIFF says of the planes of its first image.
struct TOmeImage {
  uint32_t SizeC = 1;  // channels, as OME-XML counts them
  uint32_t SizeZ = 1;
  uint32_t SizeT = 1;
  // The samples a plane holds: 3 for an RGB image stored as one plane of three samples.
  uint32_t SamplesPerPixel = 1;
  // The directory (counted from 0 among the file's own) of each plane of channels, at the
  // first depth and time; empty for a plane that lies in another file.
  std::vector<std::optional<uint32_t>> ChannelDirectories;

  // The channels whose planes the file stores apart: SizeC over SamplesPerPixel.
  uint32_t PlaneChannels() const { return SizeC / SamplesPerPixel; }
};

// Reads the OME-XML of an ImageDescription, with expat; `fileName` is the file's own name,
// which its planes name when a data set spans several files. Empty when the text is not
// OME-XML or does not describe an image's planes.
std::optional<TOmeImage> ReadOmeXml(std::string_view text, std::string_view fileName);

}  // namespace ardentile
