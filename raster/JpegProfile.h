#pragma once

#include <cstdint>
#include <vector>

namespace ardentile {

// The colour profile every JPEG file written from now on carries (empty: none). Like the
// quality setting it is process-wide and set before a job starts, never while one runs.
void SetJpegIccProfile(std::vector<uint8_t> profile);
const std::vector<uint8_t>& JpegIccProfile();

}  // namespace ardentile
