#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "source/ColourProfile.h"

namespace ardentile {

// How a TIFF stores L*a*b*: L* from 0 to 100 over the full range of the sample, and a*, b*
// either signed (CIELab) or offset by half the range (ICCLab), one unit of a* in 1 (8-bit)
// or 256 (16-bit) steps.
enum class TLabEncoding : uint8_t { SignedAb, OffsetAb };

// Turns pixels of `samples` samples of `bits` (8 or 16, machine byte order), L*a*b* first and
// the rest skipped, into sRGB of the same bits with LittleCMS. The values are relative to the
// white of chromaticity `white` (x, y), carried to the D50 of the ICC connection space by
// Bradford's adaptation; to D50 itself (the default of Adobe's TIFF notes) when it is 0.
// Empty with the reason when LittleCMS cannot make the transform.
std::unique_ptr<TColourTransform> CreateLabTransform(TLabEncoding encoding,
                                                     const std::array<double, 2>& white, int bits,
                                                     int samples, std::string& why);

// A stored L*a*b* pixel as LittleCMS's 16-bit version 4 encoding (TYPE_Lab_16): L* 0 to
// 65535, a* and b* 0 to 65535 with 128 × 257 for 0.
std::array<uint16_t, 3> LabToV4(const uint8_t* pixel, TLabEncoding encoding, int bits);

}  // namespace ardentile
