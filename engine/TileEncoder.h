#pragma once

#include <cstdint>
#include <string>

namespace ardentile {

// Turns the strip file name + ".raw" (3 bytes a pixel, red green blue, rows top down) into
// the JPEG tile name + ".jpg" at the process-wide quality, then deletes the strip file.
// A strip file that cannot be opened raises FileError and stays; a short one leaves the
// missing pixels white; a JPEG that cannot be written is ignored.
void EncodeTile(const std::string& name, uint16_t width, uint16_t height);

}  // namespace ardentile
