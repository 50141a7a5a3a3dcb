#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "layouts/OutputSink.h"

namespace ardentile::test {

// A sink that keeps every file in memory, by path.
class TMemorySink : public TOutputSink {
 public:
  std::map<std::string, std::string> Files;
  bool Committed = false;
  void Write(const std::string& path, std::span<const uint8_t> bytes) override {
    Files[path] = std::string(bytes.begin(), bytes.end());
  }
  void Commit() override { Committed = true; }
};

// The object a data script hands the page; null when the text is not such a script.
inline nlohmann::json ParseDataScript(const std::string& text) {
  const std::string head = "window.ArdentileData = ";
  const std::string tail = ";\n";
  if (text.rfind(head, 0) != 0 || text.size() < head.size() + tail.size() ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return nullptr;
  return nlohmann::json::parse(text.substr(head.size(), text.size() - head.size() - tail.size()));
}

}  // namespace ardentile::test
