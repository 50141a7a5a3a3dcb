#include "layouts/JobFiles.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <set>
#include <unordered_set>

#include "layouts/AtomicFile.h"
#include "layouts/InputSample.h"
#include "layouts/Layout.h"
#include "layouts/PyramidGeometry.h"
#include "raster/Resample.h"
#include "source/InputCheck.h"

namespace ardentile {
namespace {

constexpr const char* kRecordVersionKey = "ardentile-job";
constexpr const char* kRecordVersion = "1";
constexpr const char* kShardMarkStart = ".ardentile-shard-";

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

std::string FilterName(int32_t filter) {
  return filter >= 0 && static_cast<std::size_t>(filter) < kFilterNames.size()
             ? kFilterNames[static_cast<std::size_t>(filter)]
             : "unknown";
}

// "photo, 1000 x 300 pixels, 12345 bytes, modified 2024-05-01 10:00:00.123456789 UTC"
std::string DescribeInput(const TJobRecord& record) {
  std::string text = "\"" + record.Image + "\", " + std::to_string(record.Width) + " x " +
                     std::to_string(record.Height) + " pixels";
  if (!record.HasInput) return text;
  const int64_t ns = record.InputTimeNs;
  const int64_t second = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  const auto time = static_cast<std::time_t>(second);
  std::tm parts{};
  char when[64] = "?";
  if (::gmtime_r(&time, &parts) != nullptr)
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &parts);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%09lld",
                static_cast<long long>(ns - second * 1000000000));
  return text + ", " + std::to_string(record.InputSize) + " bytes, modified " + when + fraction +
         " UTC" + (record.InputSample.empty() ? "" : ", content " + record.InputSample);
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
    folders_.insert(rules_.Folders.begin(), rules_.Folders.end());
    for (const std::string& folder : FoldersOf(assetFiles)) folders_.insert(folder);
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
        relative == kJobLockName || relative == kShardSetupLockName || files_.count(relative) != 0)
      return true;
    if (IsShardMarkName(relative) || IsJobStateName(relative)) return true;
    return IsTileFile(relative) || IsLeftover(relative);
  }

  bool IsTileFile(const std::string& relative) const override {
    if (Tile(relative) != TTileKind::NotATile) return true;
    const auto written = AtomicTargetOf(relative);
    return written && Tile(*written) != TTileKind::NotATile;
  }

  bool IsLeftover(const std::string& relative) const override {
    if (relative == std::string(kJobRecordName) + kPartSuffix) return true;
    const TTileKind kind = Tile(relative);
    if (kind == TTileKind::Strip || kind == TTileKind::Part) return true;
    const auto written = AtomicTargetOf(relative);
    return written && HasFile(*written);
  }

  bool HasFolder(const std::string& relative) const override {
    return folders_.count(relative) != 0;
  }

 private:
  enum class TTileKind { NotATile, Tile, Strip, Part };

  TTileKind Tile(const std::string& relative) const {
    std::string_view name = relative;
    TTileKind kind = TTileKind::Tile;
    if (EndsWith(name, std::string(".jpg") + kPartSuffix)) {
      name.remove_suffix(4 + std::string_view(kPartSuffix).size());
      kind = TTileKind::Part;
    } else if (EndsWith(name, ".jpg")) {
      name.remove_suffix(4);
    } else if (EndsWith(name, ".raw")) {
      name.remove_suffix(4);
      kind = TTileKind::Strip;
    } else {
      return TTileKind::NotATile;
    }
    uint32_t s = 0, x = 0, y = 0;
    if (!rules_.ParseTile(name, s, x, y) || s > rules_.LevelCount) return TTileKind::NotATile;
    const uint32_t k = rules_.FullResolutionIsZero ? s : rules_.LevelCount - s;
    if (kind == TTileKind::Strip && k != 0) return TTileKind::NotATile;
    if (x >= levels_[k].Columns || y >= levels_[k].Rows) return TTileKind::NotATile;
    return rules_.TileName(s, x, y) == name ? kind : TTileKind::NotATile;
  }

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
  std::unordered_set<std::string> folders_;
};

// rrggbb, the form the record keeps; with withHash, as the command line takes it.
std::string ColourName(const std::array<uint8_t, 3>& rgb, bool withHash = false) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02x%02x%02x", withHash ? "#" : "", rgb[0], rgb[1], rgb[2]);
  return text;
}

std::optional<std::array<uint8_t, 3>> ParseColour(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  std::array<uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; };
    const int high = HexDigit(upper(text[2 * i]));
    const int low = HexDigit(upper(text[2 * i + 1]));
    if (high < 0 || low < 0) return std::nullopt;
    rgb[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return rgb;
}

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

bool ParseDecimal64(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  value = result;
  return true;
}

std::string ShardMarkName(uint32_t shard, uint32_t shards) {
  return kShardMarkStart + std::to_string(shard) + "-of-" + std::to_string(shards);
}

bool IsJobStateName(std::string_view name) {
  if (const auto written = AtomicTargetOf(name)) return *written == kJobStateName;
  return name == kJobStateName || name == std::string(kJobStateName) + kPartSuffix;
}

bool IsShardMarkName(std::string_view name) {
  if (const auto written = AtomicTargetOf(name)) return IsShardMarkName(*written);
  const std::string_view start = kShardMarkStart;
  if (name.substr(0, start.size()) != start) return false;
  for (const std::string_view suffix :
       {std::string_view(kPartSuffix), std::string_view(kShardLinesSuffix),
        std::string_view(kJobStateSuffix)}) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      name.remove_suffix(suffix.size());
      if (suffix == kPartSuffix) continue;
      break;
    }
  }
  const std::string_view rest = name.substr(start.size());
  const auto of = rest.find("-of-");
  uint32_t k = 0, n = 0;
  return of != std::string_view::npos && ParseDecimal(rest.substr(0, of), k) &&
         ParseDecimal(rest.substr(of + 4), n) && k >= 1 && k <= n && name == ShardMarkName(k, n);
}

void RecordInput(TJobRecord& record, const std::filesystem::path& input) {
  struct stat info {};
  if (::stat(input.c_str(), &info) != 0) return;
  record.HasInput = true;
  record.InputSize = static_cast<uint64_t>(info.st_size);
  record.InputTimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                       static_cast<int64_t>(info.st_mtim.tv_nsec);
  record.InputSample = InputSample(input);
}

bool SameJob(const TJobRecord& a, const TJobRecord& b) {
  return JobDifference(a, b).empty();
}

std::string JobDifference(const TJobRecord& recorded, const TJobRecord& wanted) {
  if (!recorded.HasInput || recorded.InputSample.empty() || recorded.Quality == 0 ||
      recorded.Filter < 0)
    return "its record does not say which input and settings made it";
  if (recorded.Image != wanted.Image || recorded.Width != wanted.Width ||
      recorded.Height != wanted.Height || recorded.InputSize != wanted.InputSize ||
      recorded.InputTimeNs != wanted.InputTimeNs || recorded.InputSample != wanted.InputSample ||
      !wanted.HasInput)
    return "it was made from another input (" + DescribeInput(recorded) +
           "; this input: " + DescribeInput(wanted) + ")";
  const auto setting = [](const char* name, const std::string& was, const std::string& now) {
    return std::string("it was made with another ") + name + " (" + was + "; this run: " + now +
           ")";
  };
  if (recorded.Layout != wanted.Layout) return setting("layout", recorded.Layout, wanted.Layout);
  if (recorded.TileSize != wanted.TileSize)
    return setting("tile size", std::to_string(recorded.TileSize), std::to_string(wanted.TileSize));
  if (recorded.Quality != wanted.Quality)
    return setting("quality", std::to_string(recorded.Quality), std::to_string(wanted.Quality));
  if (recorded.Filter != wanted.Filter)
    return setting("filter", FilterName(recorded.Filter), FilterName(wanted.Filter));
  const auto orNone = [](const std::string& text) { return text.empty() ? "none" : text; };
  if (recorded.Format != wanted.Format)
    return setting("tile format", orNone(recorded.Format), orNone(wanted.Format));
  if (recorded.Overlap != wanted.Overlap)
    return setting("overlap", std::to_string(recorded.Overlap), std::to_string(wanted.Overlap));
  if (recorded.Chroma != wanted.Chroma)
    return setting("chroma", std::to_string(recorded.Chroma), std::to_string(wanted.Chroma));
  if (recorded.Background != wanted.Background) {
    const auto colour = [](const TJobRecord& r) {
      return r.Background ? ColourName(*r.Background, true) : std::string("none");
    };
    return setting("background", colour(recorded), colour(wanted));
  }
  if (recorded.IiifVersion != wanted.IiifVersion)
    return setting("IIIF version", std::to_string(recorded.IiifVersion),
                   std::to_string(wanted.IiifVersion));
  if (recorded.IiifId != wanted.IiifId)
    return setting("IIIF id", "\"" + recorded.IiifId + "\"", "\"" + wanted.IiifId + "\"");
  if (recorded.KeepColours != wanted.KeepColours) {
    const auto colours = [](bool kept) {
      return std::string(kept ? "the input's colour profile kept" : "colours in sRGB");
    };
    return setting("colour handling", colours(recorded.KeepColours), colours(wanted.KeepColours));
  }
  return {};
}

std::string FormatJobRecord(const TJobRecord& record) {
  return std::string(kRecordVersionKey) + "=" + kRecordVersion + "\nlayout=" + record.Layout +
         "\nimage=" + EscapeValue(record.Image) + "\nwidth=" + std::to_string(record.Width) +
         "\nheight=" + std::to_string(record.Height) + "\ntile=" + std::to_string(record.TileSize) +
         "\n" + (record.Quality != 0 ? "quality=" + std::to_string(record.Quality) + "\n" : "") +
         (record.Filter >= 0 ? "filter=" + std::to_string(record.Filter) + "\n" : "") +
         (record.HasInput ? "input-size=" + std::to_string(record.InputSize) +
                                "\ninput-time=" + std::to_string(record.InputTimeNs) + "\n"
                          : "") +
         (!record.InputSample.empty() ? "input-sample=" + record.InputSample + "\n" : "") +
         (record.Shards != 0 ? "shards=" + std::to_string(record.Shards) + "\n" : "") +
         (!record.Format.empty() ? "format=" + EscapeValue(record.Format) + "\n" : "") +
         (record.Overlap >= 0 ? "overlap=" + std::to_string(record.Overlap) + "\n" : "") +
         (record.Chroma != 0 ? "chroma=" + std::to_string(record.Chroma) + "\n" : "") +
         (record.Background ? "background=" + ColourName(*record.Background) + "\n" : "") +
         (record.IiifVersion != 0 ? "iiif-version=" + std::to_string(record.IiifVersion) + "\n"
                                  : "") +
         (!record.IiifId.empty() ? "iiif-id=" + EscapeValue(record.IiifId) + "\n" : "") +
         (record.KeepColours ? "keep-colours=1\n" : "");
}

std::optional<TJobRecord> ParseJobRecord(std::string_view text) {
  TJobRecord record;
  bool version = false, layout = false, image = false, width = false, height = false, tile = false;
  std::optional<uint64_t> inputSize;
  std::optional<int64_t> inputTime;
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
    } else if (key == "quality") {
      if (!ParseDecimal(value, record.Quality) || record.Quality < 1 || record.Quality > 100)
        return std::nullopt;
    } else if (key == "filter") {
      uint32_t filter = 0;
      if (!ParseDecimal(value, filter) || filter > 3) return std::nullopt;
      record.Filter = static_cast<int32_t>(filter);
    } else if (key == "input-size") {
      uint64_t size = 0;
      if (!ParseDecimal64(value, size)) return std::nullopt;
      inputSize = size;
    } else if (key == "input-time") {
      const bool negative = !value.empty() && value.front() == '-';
      uint64_t magnitude = 0;
      if (!ParseDecimal64(negative ? value.substr(1) : value, magnitude) ||
          magnitude > static_cast<uint64_t>(INT64_MAX))
        return std::nullopt;
      inputTime = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    } else if (key == "input-sample") {
      if (value.size() != 16 || value.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
      record.InputSample = value;
    } else if (key == "shards") {
      if (!ParseDecimal(value, record.Shards) || record.Shards == 0) return std::nullopt;
    } else if (key == "format") {
      const auto format = UnescapeValue(value);
      if (!format || format->empty()) return std::nullopt;
      record.Format = *format;
    } else if (key == "overlap") {
      uint32_t overlap = 0;
      if (!ParseDecimal(value, overlap) || overlap > 4096) return std::nullopt;
      record.Overlap = static_cast<int32_t>(overlap);
    } else if (key == "chroma") {
      if (!ParseDecimal(value, record.Chroma) || (record.Chroma != 420 && record.Chroma != 444))
        return std::nullopt;
    } else if (key == "background") {
      record.Background = ParseColour(value);
      if (!record.Background) return std::nullopt;
    } else if (key == "iiif-version") {
      if (!ParseDecimal(value, record.IiifVersion) || record.IiifVersion == 0) return std::nullopt;
    } else if (key == "iiif-id") {
      const auto id = UnescapeValue(value);
      if (!id) return std::nullopt;
      record.IiifId = *id;
    } else if (key == "keep-colours") {
      if (value != "1") return std::nullopt;
      record.KeepColours = true;
    }
  }
  // The input is known by its size and its time together.
  if (inputSize && inputTime) {
    record.HasInput = true;
    record.InputSize = *inputSize;
    record.InputTimeNs = *inputTime;
  }
  if (!(version && layout && image && width && height && tile)) return std::nullopt;
  // Only what a job of this program can have written: the file set of anything else
  // could reach files no job of ours made.
  const TLayout* owner = FindLayout(record.Layout);
  if (owner == nullptr || !IsPlainName(record.Image)) return std::nullopt;
  if (record.Width == 0 || record.Height == 0 || record.Width > kMaxImageSide ||
      record.Height > kMaxImageSide)
    return std::nullopt;
  // The window's layouts take the tile sizes of its list and a JPEG quality from 5; a layout
  // built from pixels says itself which of its settings it takes.
  if (owner->Pipeline() == TLayoutPipeline::Tiles &&
      ((record.TileSize != 128 && record.TileSize != 256 && record.TileSize != 512 &&
        record.TileSize != 1024) ||
       (record.Quality != 0 && record.Quality < 5)))
    return std::nullopt;
  if (!owner->JobFiles(record, {})) return std::nullopt;
  return record;
}

std::unique_ptr<TJobFiles> JobFilesOf(const TJobRecord& record,
                                      const std::vector<std::string>& assetFiles) {
  const TLayout* layout = FindLayout(record.Layout);
  if (layout == nullptr || record.Width == 0 || record.Height == 0 || record.TileSize == 0)
    return nullptr;
  return layout->JobFiles(record, assetFiles);
}

std::unique_ptr<TJobFiles> JobFilesByRules(const TJobRecord& record, TLayoutFileRules rules,
                                           const std::vector<std::string>& assetFiles) {
  return std::make_unique<TPyramidFiles>(record, std::move(rules), assetFiles);
}

std::vector<std::string> FoldersOf(const std::vector<std::string>& files) {
  std::vector<std::string> folders;
  std::unordered_set<std::string> seen;
  for (const std::string& file : files)
    for (auto slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
      if (slash != 0 && seen.insert(file.substr(0, slash)).second)
        folders.push_back(file.substr(0, slash));
  return folders;
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace ardentile
