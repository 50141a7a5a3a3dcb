/*
 * Tests the stem with IsPlainName to pick the name, then compares the result with the whole file
 * name for NamedAsTheInput.
 */
#include "layouts/ImageName.h"

#include "layouts/JobFiles.h"

namespace ardentile {

std::string ImageNameOf(const std::filesystem::path& input) {
  const std::string stem = input.stem().string();
  return input.has_extension() && IsPlainName(stem) ? stem : input.filename().string();
}

bool NamedAsTheInput(const std::filesystem::path& input) {
  return ImageNameOf(input) == input.filename().string();
}

}  // namespace ardentile
