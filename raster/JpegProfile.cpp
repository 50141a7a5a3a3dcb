/*
 * Keeps one profile in a function-local static, built on first use; the getter's reference also
 * sees later sets.
 */
#include "raster/JpegProfile.h"

#include <utility>

namespace ardentile {

namespace {

std::vector<uint8_t>& Profile() {
  static std::vector<uint8_t> profile;
  return profile;
}

}  // namespace

void SetJpegIccProfile(std::vector<uint8_t> profile) {
  Profile() = std::move(profile);
}

const std::vector<uint8_t>& JpegIccProfile() {
  return Profile();
}

}  // namespace ardentile
