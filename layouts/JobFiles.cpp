#include "layouts/JobFiles.h"

#include <cstdio>
#include <set>
#include <unordered_set>

#include "layouts/Layout.h"
#include "layouts/PyramidGeometry.h"
#include "source/InputCheck.h"

namespace ardentile {
namespace {

constexpr const char* kRecordVersionKey = "ardentile-job";
constexpr const char* kRecordVersion = "1";

// Image names are file names: any byte but '/' and NUL, newlines included. Each value stays
// on its line with the bytes that could break it written as %XX.
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> UnescapeValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

class TPyramidFiles : public TJobFiles {
 public:
  TPyramidFiles(const TJobRecord& record, TLayoutFileRules rules,
                const std::vector<std::string>& assetFiles)
      : rules_(std::move(rules)),
        levels_(HalvingLevels(record.Width, record.Height, rules_.TileWidth, rules_.TileHeight,
                              rules_.LevelCount)) {
    for (const std::string& file : rules_.Files) AddFile(file);
    for (const std::string& file : assetFiles) AddFile(file);
    std::unordered_set<std::string> seen;
    const auto addFolder = [&](const std::string& folder) {
      if (!folder.empty() && seen.insert(folder).second) folders_.push_back(folder);
    };
    for (const std::string& folder : rules_.Folders) addFolder(folder);
    for (const std::string& file : assetFiles)
      for (auto slash = file.find('/'); slash != std::string::npos;
           slash = file.find('/', slash + 1))
        addFolder(file.substr(0, slash));
  }

  void ForEachFile(const std::function<void(const std::string&)>& visit) const override {
    visit(kJobRecordName);
    for (const std::string& file : fileOrder_) visit(file);
    for (uint32_t k = 0; k < levels_.size(); ++k)
      for (uint32_t y = 0; y < levels_[k].Rows; ++y)
        for (uint32_t x = 0; x < levels_[k].Columns; ++x)
          visit(rules_.TileName(LevelOf(k), x, y) + ".jpg");
  }

  bool HasFile(const std::string& relative) const override {
    if (relative == kJobRecordName || relative == std::string(kJobRecordName) + kPartSuffix ||
        relative == kJobLockName || files_.count(relative) != 0)
      return true;
    std::string_view name = relative;
    bool strip = false;
    if (EndsWith(name, std::string(".jpg") + kPartSuffix)) {
      name.remove_suffix(4 + std::string_view(kPartSuffix).size());
    } else if (EndsWith(name, ".jpg")) {
      name.remove_suffix(4);
    } else if (EndsWith(name, ".raw")) {
      name.remove_suffix(4);
      strip = true;
    } else {
      return false;
    }
    uint32_t s = 0, x = 0, y = 0;
    if (!rules_.ParseTile(name, s, x, y) || s > rules_.LevelCount) return false;
    const uint32_t k = rules_.FullResolutionIsZero ? s : rules_.LevelCount - s;
    if (strip && k != 0) return false;
    if (x >= levels_[k].Columns || y >= levels_[k].Rows) return false;
    return rules_.TileName(s, x, y) == name;
  }

  const std::vector<std::string>& Folders() const override { return folders_; }

 private:
  uint32_t LevelOf(uint32_t k) const {
    return rules_.FullResolutionIsZero ? k : rules_.LevelCount - k;
  }
  void AddFile(const std::string& file) {
    if (files_.insert(file).second) fileOrder_.push_back(file);
  }

  TLayoutFileRules rules_;
  std::vector<TLevelGeometry> levels_;  // full resolution first
  std::set<std::string> files_;
  std::vector<std::string> fileOrder_;
  std::vector<std::string> folders_;
};

}  // namespace

bool ParseDecimal(std::string_view text, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > UINT32_MAX) return false;
  value = static_cast<uint32_t>(result);
  return true;
}

std::string FormatJobRecord(const TJobRecord& record) {
  return std::string(kRecordVersionKey) + "=" + kRecordVersion + "\nlayout=" + record.Layout +
         "\nimage=" + EscapeValue(record.Image) + "\nwidth=" + std::to_string(record.Width) +
         "\nheight=" + std::to_string(record.Height) + "\ntile=" + std::to_string(record.TileSize) +
         "\n";
}

std::optional<TJobRecord> ParseJobRecord(std::string_view text) {
  TJobRecord record;
  bool version = false, layout = false, image = false, width = false, height = false, tile = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == kRecordVersionKey) {
      if (value != kRecordVersion) return std::nullopt;
      version = true;
    } else if (key == "layout") {
      record.Layout = value;
      layout = true;
    } else if (key == "image") {
      const auto name = UnescapeValue(value);
      if (!name) return std::nullopt;
      record.Image = *name;
      image = true;
    } else if (key == "width") {
      width = ParseDecimal(value, record.Width);
      if (!width) return std::nullopt;
    } else if (key == "height") {
      height = ParseDecimal(value, record.Height);
      if (!height) return std::nullopt;
    } else if (key == "tile") {
      tile = ParseDecimal(value, record.TileSize);
      if (!tile) return std::nullopt;
    }
  }
  if (!(version && layout && image && width && height && tile)) return std::nullopt;
  // Only what a job of this program can have written: the file set of anything else
  // could reach files no job of ours made.
  if (FindLayout(record.Layout) == nullptr) return std::nullopt;
  if (record.Image.empty() || record.Image.find('/') != std::string::npos ||
      record.Image.find('\0') != std::string::npos || record.Image == "." || record.Image == "..")
    return std::nullopt;
  if (record.Width == 0 || record.Height == 0 || record.Width > kMaxImageSide ||
      record.Height > kMaxImageSide)
    return std::nullopt;
  if (record.TileSize != 128 && record.TileSize != 256 && record.TileSize != 512 &&
      record.TileSize != 1024)
    return std::nullopt;
  if (!FindLayout(record.Layout)->FileRules(record)) return std::nullopt;
  return record;
}

std::unique_ptr<TJobFiles> JobFilesOf(const TJobRecord& record,
                                      const std::vector<std::string>& assetFiles) {
  const TLayout* layout = FindLayout(record.Layout);
  if (layout == nullptr || record.Width == 0 || record.Height == 0 || record.TileSize == 0)
    return nullptr;
  std::optional<TLayoutFileRules> rules = layout->FileRules(record);
  if (!rules) return nullptr;
  return std::make_unique<TPyramidFiles>(record, std::move(*rules), assetFiles);
}

}  // namespace ardentile
