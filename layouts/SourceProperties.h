#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ardentile {

// What an input tells of itself beyond its pixels (a whole slide's vendor, microns a pixel,
// objective power and the rest of what OpenSlide reads), written beside the descriptor by a
// layout built from pixels.
using TSourceProperties = std::vector<std::pair<std::string, std::string>>;

// The file's path in the output: NAME.properties.json.
std::string SourcePropertiesPath(const std::string& imageName);

// One JSON object, a member for each property in the order given, every value a string as
// the input gave it.
std::string SourcePropertiesJson(const TSourceProperties& properties);

}  // namespace ardentile
