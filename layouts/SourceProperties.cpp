/*
 * Names and builds the JSON file of an input's properties.
 */
#include "layouts/SourceProperties.h"

#include "layouts/WebText.h"

namespace ardentile {

std::string SourcePropertiesPath(const std::string& imageName) {
  return imageName + ".properties.json";
}

std::string SourcePropertiesJson(const TSourceProperties& properties) {
  std::string json = "{";
  for (const auto& [name, value] : properties) {
    // Only the opening brace is there before the first member, so a longer text needs a comma
    // first.
    json += json.size() > 1 ? ",\n  " : "\n  ";
    json += JsonString(ShownUtf8(name)) + ": " + JsonString(ShownUtf8(value));
  }
  return json + (properties.empty() ? "}\n" : "\n}\n");
}

}  // namespace ardentile
