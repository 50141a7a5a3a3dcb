#pragma once

#include <cstdint>
#include <span>

#include "source/Orientation.h"

namespace ardentile {

// The most of an XMP packet looked at for its orientation.
inline constexpr std::size_t kXmpOrientationLimitBytes = std::size_t{1} << 20;

// The tiff:Orientation of an XMP packet, written as an attribute (tiff:Orientation="6") or as
// an element (<tiff:Orientation>6</tiff:Orientation>); not given when it has none from 1 to 8
// within its first kXmpOrientationLimitBytes. Only that one property is read: no XML is parsed.
TOrientation XmpOrientation(std::span<const uint8_t> packet);

}  // namespace ardentile
