/*
 * Turns a job into a text record and back, and answers which files and folders belong to it. A
 * record read from text is accepted only after its lines parse, its six required keys were seen
 * and its layout agrees to build a file set from it. For jobs made of tiles that set rests on a
 * TJobTiles, whose functions map a grid position to paths and a path back to positions; a path
 * counts as a tile only if the position read from it gives the same path again. Comparing two
 * records yields the first difference as text, or an empty string for none.
 */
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
    // '%' is escaped as well, or a name that really holds %41 would read back as A. A newline
    // becomes %0A.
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

// Upper case only, the form EscapeValue writes with %02X; other characters give -1. ParseColour
// raises its lower-case digits before it calls here.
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
  // Rounded down, not towards zero, so the fraction stays between 0 and 999999999 for times before
  // 1970 too: -1 ns gives second -1 and fraction 999999999, shown as 1969-12-31
  // 23:59:59.999999999.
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

// The slash after the folder name must be there, so that a/10/x counts as under a/10 and not as
// under a/1.
bool IsUnder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool IsStateLeftover(const std::string& relative) {
  // A state an earlier build was writing under its name + kPartSuffix.
  const std::string state = std::string(kJobStateSuffix) + kPartSuffix;
  return relative == std::string(kJobStateName) + kPartSuffix ||
         (IsShardMarkName(relative) && EndsWith(relative, state) && relative.size() > state.size());
}

// The file set of a job made of tiles. Listing walks the grid and asks Paths for names; membership
// goes the other way and asks At for positions, so a lookup needs no table of every tile. Only the
// fixed files, whole-level pictures and known folders are held in tables.
class TTileFileSet final : public TJobFiles {
 public:
  TTileFileSet(TJobTiles tiles, const std::vector<std::string>& assetFiles)
      : tiles_(std::move(tiles)), wholes_(tiles_.Wholes.begin(), tiles_.Wholes.end()) {
    for (const std::string& file : tiles_.Files) AddFile(file);
    for (const std::string& file : tiles_.Wholes) AddFile(file);
    for (const std::string& file : assetFiles) AddFile(file);
    folders_.insert(tiles_.Folders.begin(), tiles_.Folders.end());
    for (const std::string& folder : FoldersOf(fileOrder_)) folders_.insert(folder);
  }

  // Visits the record first, then the fixed files in the order they were added, then tiles from
  // level 0 on, row by row. A whole-level picture was already visited with the fixed files, and a
  // path shared by several tiles is visited at its first one, so neither comes up again.
  void ForEachFile(const std::function<void(const std::string&)>& visit) const override {
    visit(kJobRecordName);
    for (const std::string& file : fileOrder_) visit(file);
    for (uint32_t k = 0; k < tiles_.Levels.size(); ++k)
      for (uint32_t y = 0; y < tiles_.Levels[k].Rows; ++y)
        for (uint32_t x = 0; x < tiles_.Levels[k].Columns; ++x)
          for (const std::string& path : tiles_.Paths(k, x, y))
            if (wholes_.count(path) == 0 && IsFirstTileOf(path, k, x, y)) visit(path);
  }

  bool HasFile(const std::string& relative) const override {
    if (relative == kJobRecordName || relative == std::string(kJobRecordName) + kPartSuffix ||
        relative == kJobLockName || relative == kShardSetupLockName || IsShardMarkName(relative) ||
        IsJobStateName(relative) || files_.count(relative) != 0)
      return true;
    return IsTileFile(relative) || IsLeftover(relative);
  }

  bool IsTileFile(const std::string& relative) const override {
    if (IsTileOrStrip(relative)) return true;
    const auto written = TemporaryOf(relative);
    return written && IsTileOrStrip(*written);
  }

  // Calls back into HasFile with the name a temporary was being written for, so a temporary of
  // anything in the set is itself in the set.
  bool IsLeftover(const std::string& relative) const override {
    if (relative == std::string(kJobRecordName) + kPartSuffix || IsStateLeftover(relative))
      return true;
    if (const auto tile = Of(tiles_.TileLeftoverOf, relative); tile && IsTile(*tile)) return true;
    const auto written = TemporaryOf(relative);
    return written && HasFile(*written);
  }

  // For a folder that is neither listed nor accepted by IsFolder, At must read a position from the
  // folder's own path, and a tile there must lie under it.
  bool HasFolder(const std::string& relative) const override {
    if (folders_.count(relative) != 0 || (tiles_.IsFolder && tiles_.IsFolder(relative)))
      return true;
    return AnyTileAt(relative, [&](const std::string& path) { return IsUnder(path, relative); });
  }

 private:
  // A layout may leave these functions unset; calling an empty std::function would throw, so an
  // unset one answers that the path is none of its own.
  static std::optional<std::string> Of(const TJobTiles::TFileOf& of, std::string_view path) {
    return of ? of(path) : std::nullopt;
  }

  std::optional<std::string> TemporaryOf(std::string_view path) const {
    if (auto written = AtomicTargetOf(path)) return written;
    return Of(tiles_.EarlierTemporaryOf, path);
  }

  // A whole level's picture is made as tiles are, so it is one of them here.
  bool IsTile(const std::string& relative) const {
    return wholes_.count(relative) != 0 ||
           AnyTileAt(relative, [&](const std::string& path) { return path == relative; });
  }

  // The layout's answer is only a candidate name. It has to pass IsTile too, which checks it
  // against the grid.
  bool IsTileOrStrip(const std::string& relative) const {
    if (IsTile(relative)) return true;
    const auto tile = Of(tiles_.TileLeftoverOf, relative);
    return tile && IsTile(*tile);
  }

  // Whether a path of a tile read back from `relative` passes `match`.
  template <typename Match>
  bool AnyTileAt(const std::string& relative, Match match) const {
    bool found = false;
    tiles_.At(relative, [&](uint32_t k, uint32_t x, uint32_t y) {
      // InGrid comes before Paths, since a position parsed from a name can lie outside this image.
      // Once a match is found, later visits return at once.
      if (found || !InGrid(k, x, y)) return;
      // The path is made again from the position, so in an exact comparison a name that parses but
      // is spelled differently from what Paths gives does not match.
      for (const std::string& path : tiles_.Paths(k, x, y))
        if (match(path)) found = true;
    });
    return found;
  }

  // Whether no tile before (k, x, y), level by level and row by row, has the path.
  bool IsFirstTileOf(const std::string& path, uint32_t k, uint32_t x, uint32_t y) const {
    bool earlier = false;
    tiles_.At(path, [&](uint32_t j, uint32_t column, uint32_t row) {
      // Leaves out (k, x, y) itself and what follows it. For level 2, row 3, column 5, a tile at
      // level 2, row 3, column 4 counts as earlier; one at column 5 or in row 4 does not.
      if (earlier || !InGrid(j, column, row) || j > k ||
          (j == k && (row > y || (row == y && column >= x))))
        return;
      for (const std::string& other : tiles_.Paths(j, column, row))
        if (other == path) earlier = true;
    });
    return !earlier;
  }

  bool InGrid(uint32_t k, uint32_t x, uint32_t y) const {
    return k < tiles_.Levels.size() && x < tiles_.Levels[k].Columns && y < tiles_.Levels[k].Rows;
  }

  void AddFile(const std::string& file) {
    if (files_.insert(file).second) fileOrder_.push_back(file);
  }

  // Declared before wholes_, which the constructor fills from this member after the parameter has
  // been moved away; members are initialised in order of declaration.
  TJobTiles tiles_;
  std::unordered_set<std::string> wholes_;
  std::unordered_set<std::string> files_;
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
    // 'a' is 97 and 'A' is 65, so subtracting 32 raises the case. The colour ff8000 gives 255,
    // 128, 0.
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
  // Ten digits reach at most 9999999999, which the 64-bit sum holds; the test against UINT32_MAX
  // then refuses 4294967296 and above. Leading zeros pass, and `value` is left untouched on
  // failure.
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
  // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so the sum cannot wrap and needs no later range test.
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  value = result;
  return true;
}

// Shard 3 of 8 gives .ardentile-shard-3-of-8. IsShardMarkName compares against this text, so the
// two must change together.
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
    // Order matters: kPartSuffix is listed first and may sit on top of one more suffix, so the
    // loop goes on after it and stops after either of the others.
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      name.remove_suffix(suffix.size());
      if (suffix == kPartSuffix) continue;
      break;
    }
  }
  const std::string_view rest = name.substr(start.size());
  const auto of = rest.find("-of-");
  uint32_t k = 0, n = 0;
  // Comparing with the name built from the numbers refuses other spellings that parse, such as
  // 03-of-8, which would become 3-of-8. Shards count from 1, so 0-of-8 and 9-of-8 fail.
  return of != std::string_view::npos && ParseDecimal(rest.substr(0, of), k) &&
         ParseDecimal(rest.substr(of + 4), n) && k >= 1 && k <= n && name == ShardMarkName(k, n);
}

// When stat fails the record is left as it was. A path that stat accepts but InputSample cannot
// read still sets HasInput, with an empty sample, and JobDifference then treats such a recorded
// job as not saying what made it.
void RecordInput(TJobRecord& record, const std::filesystem::path& input) {
  struct stat info {};
  if (::stat(input.c_str(), &info) != 0) return;
  record.HasInput = true;
  record.InputSize = static_cast<uint64_t>(info.st_size);
  record.InputTimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                       static_cast<int64_t>(info.st_mtim.tv_nsec);
  record.InputSample = InputSample(input);
}

// Not symmetric: `a` is taken as the recorded job, whose input, quality and filter must be known,
// so a record without them does not match even itself.
bool SameJob(const TJobRecord& a, const TJobRecord& b) {
  return JobDifference(a, b).empty();
}

// Stops at the first difference, with the input compared before the settings. Shards, Properties
// and NoPage take no part, so records that differ only in those count as the same job. A new
// setting that changes the output needs its own comparison here, or an old job would pass as the
// wanted one.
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
  if (recorded.InputPart != wanted.InputPart) {
    const auto part = [](const std::string& p) {
      return p.empty() ? std::string("its default") : p;
    };
    return setting("part of the input", part(recorded.InputPart), part(wanted.InputPart));
  }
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
  if (recorded.LayoutValues != wanted.LayoutValues) {
    const auto values = [](const TJobRecord& r) {
      std::string text;
      // A value of 1 is shown as a bare switch: names a and b with values 1 and 7 give "--a, --b
      // 7".
      for (const auto& [name, value] : r.LayoutValues)
        text += (text.empty() ? "--" : ", --") + name + (value == "1" ? "" : " " + value);
      return text.empty() ? std::string("none") : text;
    };
    return setting("set of layout options", values(recorded), values(wanted));
  }
  if (recorded.KeepColours != wanted.KeepColours) {
    const auto colours = [](bool kept) {
      return std::string(kept ? "the input's colour profile kept" : "colours in sRGB");
    };
    return setting("colour handling", colours(recorded.KeepColours), colours(wanted.KeepColours));
  }
  return {};
}

namespace {

constexpr std::string_view kOptionKey = "option-";

std::string LayoutValueLines(const TJobRecord& record) {
  std::string lines;
  for (const auto& [name, value] : record.LayoutValues)
    lines += std::string(kOptionKey) + name + "=" + EscapeValue(value) + "\n";
  return lines;
}

}  // namespace

// The version, layout, image, width, height and tile lines are written in all cases, and
// ParseJobRecord demands them. Other fields get a line only when set; 0, a negative filter or
// overlap, an empty text or false means unset. RecordValue and ReadRecordLines both rely on one
// key=value pair to a line.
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
         (!record.InputPart.empty() ? "input-part=" + EscapeValue(record.InputPart) + "\n" : "") +
         (record.Shards != 0 ? "shards=" + std::to_string(record.Shards) + "\n" : "") +
         (!record.Format.empty() ? "format=" + EscapeValue(record.Format) + "\n" : "") +
         (record.Overlap >= 0 ? "overlap=" + std::to_string(record.Overlap) + "\n" : "") +
         (record.Chroma != 0 ? "chroma=" + std::to_string(record.Chroma) + "\n" : "") +
         (record.Background ? "background=" + ColourName(*record.Background) + "\n" : "") +
         (record.IiifVersion != 0 ? "iiif-version=" + std::to_string(record.IiifVersion) + "\n"
                                  : "") +
         (!record.IiifId.empty() ? "iiif-id=" + EscapeValue(record.IiifId) + "\n" : "") +
         (record.KeepColours ? "keep-colours=1\n" : "") +
         (record.Properties ? "properties=1\n" : "") + (record.NoPage ? "page=none\n" : "") +
         LayoutValueLines(record);
}

namespace {

// A record being read: the fields so far, and which of those every record holds were seen.
struct TRecordReading {
  TJobRecord Record;
  bool Version = false, Layout = false, Image = false, Width = false, Height = false, Tile = false;
  // These two wait here rather than in Record, since only both together set HasInput.
  std::optional<uint64_t> InputSize;
  std::optional<int64_t> InputTime;
};

bool ReadEscaped(std::string_view value, std::string& field) {
  const auto text = UnescapeValue(value);
  if (text) field = *text;
  return text.has_value();
}

bool ReadNumber(std::string_view value, uint32_t& field, uint32_t least, uint32_t most) {
  uint32_t number = 0;
  if (!ParseDecimal(value, number) || number < least || number > most) return false;
  field = number;
  return true;
}

// The fields read here use a negative number for unset, which has no line in a record, so a minus
// sign is refused. `most` has to fit an int32_t.
bool ReadSigned(std::string_view value, int32_t& field, uint32_t most) {
  uint32_t number = 0;
  if (!ReadNumber(value, number, 0, most)) return false;
  field = static_cast<int32_t>(number);
  return true;
}

// The sign is split off because ParseDecimal64 takes digits only: -5 is read as 5 and negated. The
// limit of INT64_MAX keeps the cast and the negation within range; it leaves out INT64_MIN, which
// DescribeInput could not negate either.
bool ReadInputTime(std::string_view value, std::optional<int64_t>& time) {
  const bool negative = !value.empty() && value.front() == '-';
  uint64_t magnitude = 0;
  if (!ParseDecimal64(negative ? value.substr(1) : value, magnitude) ||
      magnitude > static_cast<uint64_t>(INT64_MAX))
    return false;
  time = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool ReadInputSize(std::string_view value, TRecordReading& r) {
  uint64_t size = 0;
  if (!ParseDecimal64(value, size)) return false;
  r.InputSize = size;
  return true;
}

bool ReadSample(std::string_view value, TRecordReading& r) {
  if (value.size() != 16 || value.find_first_not_of("0123456789abcdef") != std::string::npos)
    return false;
  r.Record.InputSample = value;
  return true;
}

using TKeyReader = bool (*)(std::string_view value, TRecordReading& r);

// Every key a record may hold and how its value is read; false for a value no record of
// ours holds.
const std::vector<std::pair<std::string_view, TKeyReader>>& RecordKeys() {
  // Built on the first call and shared after that. Lambdas without captures and plain functions
  // both convert to TKeyReader. A reader's false makes ReadRecordLines reject the whole text;
  // quality=0, for one, is refused because FormatJobRecord leaves an unset quality out.
  static const std::vector<std::pair<std::string_view, TKeyReader>> keys{
      {kRecordVersionKey,
       [](std::string_view v, TRecordReading& r) { return r.Version = v == kRecordVersion; }},
      {"layout",
       [](std::string_view v, TRecordReading& r) {
         r.Record.Layout = v;
         return r.Layout = true;
       }},
      {"image", [](std::string_view v,
                   TRecordReading& r) { return r.Image = ReadEscaped(v, r.Record.Image); }},
      {"width", [](std::string_view v,
                   TRecordReading& r) { return r.Width = ParseDecimal(v, r.Record.Width); }},
      {"height", [](std::string_view v,
                    TRecordReading& r) { return r.Height = ParseDecimal(v, r.Record.Height); }},
      {"tile", [](std::string_view v,
                  TRecordReading& r) { return r.Tile = ParseDecimal(v, r.Record.TileSize); }},
      {"quality", [](std::string_view v,
                     TRecordReading& r) { return ReadNumber(v, r.Record.Quality, 1, 100); }},
      {"filter",
       [](std::string_view v, TRecordReading& r) {
         return ReadSigned(v, r.Record.Filter, static_cast<int>(kFilterNames.size()) - 1);
       }},
      {"input-size", ReadInputSize},
      {"input-time",
       [](std::string_view v, TRecordReading& r) { return ReadInputTime(v, r.InputTime); }},
      {"input-sample", ReadSample},
      {"shards", [](std::string_view v,
                    TRecordReading& r) { return ReadNumber(v, r.Record.Shards, 1, UINT32_MAX); }},
      {"format",
       [](std::string_view v, TRecordReading& r) {
         // FormatJobRecord writes no line for an empty format, so an empty value cannot come from
         // it.
         return ReadEscaped(v, r.Record.Format) && !r.Record.Format.empty();
       }},
      {"overlap",
       [](std::string_view v, TRecordReading& r) { return ReadSigned(v, r.Record.Overlap, 4096); }},
      {"chroma",
       [](std::string_view v, TRecordReading& r) {
         return ParseDecimal(v, r.Record.Chroma) &&
                (r.Record.Chroma == 420 || r.Record.Chroma == 444);
       }},
      {"background",
       [](std::string_view v, TRecordReading& r) {
         r.Record.Background = ParseColour(v);
         return r.Record.Background.has_value();
       }},
      {"iiif-version",
       [](std::string_view v, TRecordReading& r) {
         return ReadNumber(v, r.Record.IiifVersion, 1, UINT32_MAX);
       }},
      {"iiif-id",
       [](std::string_view v, TRecordReading& r) { return ReadEscaped(v, r.Record.IiifId); }},
      {"input-part",
       [](std::string_view v, TRecordReading& r) {
         return ReadEscaped(v, r.Record.InputPart) && !r.Record.InputPart.empty();
       }},
      {"keep-colours",
       [](std::string_view v, TRecordReading& r) { return r.Record.KeepColours = v == "1"; }},
      {"properties",
       [](std::string_view v, TRecordReading& r) { return r.Record.Properties = v == "1"; }},
      {"page", [](std::string_view v, TRecordReading& r) { return r.Record.NoPage = v == "none"; }},
  };
  return keys;
}

// The key=value lines of the text read into the fields; false at the first line no record
// of ours holds.
bool ReadRecordLines(std::string_view text, TRecordReading& reading) {
  while (!text.empty()) {
    // On a last line without a newline find gives npos; substr then takes the rest and the loop
    // ends, so a text need not close with one. SetRecordValue passes such a line.
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, equals);
    // Options are taken under whatever name they carry, without a check here. A bare "option-" has
    // no name, so it falls through to the known keys and matches none.
    if (key.starts_with(kOptionKey) && key.size() > kOptionKey.size()) {
      std::string value;
      if (!ReadEscaped(line.substr(equals + 1), value)) return false;
      reading.Record.LayoutValues[std::string(key.substr(kOptionKey.size()))] = value;
      continue;
    }
    // A key not in the table is passed over without an error. A key that comes twice is read
    // twice, and the later value stays.
    for (const auto& [name, read] : RecordKeys())
      if (key == name && !read(line.substr(equals + 1), reading)) return false;
  }
  return true;
}

// Only what a job of this program can have written: the file set of anything else could
// reach files no job of ours made.
bool IsOwnRecord(const TJobRecord& record) {
  const TLayout* owner = FindLayout(record.Layout);
  // The image name becomes part of file names, so a slash or ".." in it could lead the file set
  // outside the job's folder.
  if (owner == nullptr || !IsPlainName(record.Image)) return false;
  if (record.Width == 0 || record.Height == 0 || record.Width > kMaxImageSide ||
      record.Height > kMaxImageSide)
    return false;
  // The window's layouts take the tile sizes of its list and a JPEG quality from 5; a layout
  // built from pixels says itself which of its settings it takes.
  if (owner->LevelOrigin() == TLevelOrigin::Tiles &&
      ((record.TileSize != 128 && record.TileSize != 256 && record.TileSize != 512 &&
        record.TileSize != 1024) ||
       (record.Quality != 0 && record.Quality < 5)))
    return false;
  // The set built here is thrown away; only whether the layout agrees to build one counts.
  return owner->JobFiles(record, {}) != nullptr;
}

}  // namespace

// Gives nothing rather than a partly read record: on a refused line, a missing required key, or a
// record IsOwnRecord turns down. Having just one of input-size and input-time is not an error; it
// leaves HasInput false.
std::optional<TJobRecord> ParseJobRecord(std::string_view text) {
  TRecordReading reading;
  if (!ReadRecordLines(text, reading)) return std::nullopt;
  TJobRecord& record = reading.Record;
  // The input is known by its size and its time together.
  if (reading.InputSize && reading.InputTime) {
    record.HasInput = true;
    record.InputSize = *reading.InputSize;
    record.InputTimeNs = *reading.InputTime;
  }
  if (!(reading.Version && reading.Layout && reading.Image && reading.Width && reading.Height &&
        reading.Tile))
    return std::nullopt;
  if (!IsOwnRecord(record)) return std::nullopt;
  return record;
}

std::optional<std::string> RecordValue(const TJobRecord& record, std::string_view key) {
  // As the record is written: each field's own form, in one place.
  const std::string text = "\n" + FormatJobRecord(record);
  const std::string line = "\n" + std::string(key) + "=";
  const std::size_t at = text.find(line);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + line.size();
  return UnescapeValue(std::string_view(text).substr(start, text.find('\n', start) - start));
}

// Puts the value through the same reader as a line of a record's text, escaped first so that a
// newline in it cannot start a second line. The result tells whether the line was refused;
// ParseJobRecord's checks of the whole record do not run here.
bool SetRecordValue(TJobRecord& record, std::string_view key, const std::string& value) {
  TRecordReading reading;
  // Moved out and put back on both outcomes, so the caller's record keeps its other fields after a
  // refusal too.
  reading.Record = std::move(record);
  const std::string line = std::string(key) + "=" + EscapeValue(value);
  const bool read = ReadRecordLines(line, reading);
  record = std::move(reading.Record);
  return read;
}

std::unique_ptr<TJobFiles> JobFilesOf(const TJobRecord& record,
                                      const std::vector<std::string>& assetFiles) {
  const TLayout* layout = FindLayout(record.Layout);
  // Without a known layout, or with a size of 0, there is no grid to lay out. The layout may
  // answer null as well, so callers have to check.
  if (layout == nullptr || record.Width == 0 || record.Height == 0 || record.TileSize == 0)
    return nullptr;
  return layout->JobFiles(record, assetFiles);
}

std::unique_ptr<TJobFiles> JobFilesOf(TJobTiles tiles, const std::vector<std::string>& assetFiles) {
  return std::make_unique<TTileFileSet>(std::move(tiles), assetFiles);
}

TJobTiles TilesByRules(const TJobRecord& record, TLayoutFileRules rules) {
  // The functions below outlive this call inside the returned TJobTiles, so they share one
  // constant copy of the rules instead of holding references to a parameter.
  auto shared = std::make_shared<const TLayoutFileRules>(std::move(rules));
  const uint32_t count = shared->LevelCount;
  // The set lists full resolution first; the layout may number it the other way.
  const auto level = [shared](uint32_t n) {
    // Each form is its own inverse, so it serves both for writing names and for reading them:
    // counted the other way with a LevelCount of 5, level 0 here is 5 in the layout, and 5 here is
    // 0 there.
    return shared->FullResolutionIsZero ? n : shared->LevelCount - n;
  };
  TJobTiles tiles;
  for (const TLevelGeometry& geometry :
       HalvingLevels(record.Width, record.Height, shared->TileWidth, shared->TileHeight, count))
    tiles.Levels.push_back({geometry.Columns, geometry.Rows});
  tiles.Paths = [shared, level](uint32_t k, uint32_t x, uint32_t y) {
    return std::vector<std::string>{shared->TileName(level(k), x, y) + ".jpg"};
  };
  // The level a name without its extension reads back to, as the set counts them.
  const auto parse = [shared, level](std::string_view name, uint32_t& k, uint32_t& x, uint32_t& y) {
    uint32_t s = 0;
    // A larger number must stop here, before level(), where 5 - 6 would wrap round to a huge
    // unsigned value.
    if (!shared->ParseTile(name, s, x, y) || s > shared->LevelCount) return false;
    k = level(s);
    return true;
  };
  tiles.At = [parse](std::string_view path, const TJobTiles::TTileAt& visit) {
    uint32_t k = 0, x = 0, y = 0;
    if (EndsWith(path, ".jpg") && parse(path.substr(0, path.size() - 4), k, x, y)) visit(k, x, y);
  };
  // Strips of the full-resolution row of tiles, and tiles written under name + kPartSuffix.
  tiles.TileLeftoverOf = [parse](std::string_view path) -> std::optional<std::string> {
    const std::string part = std::string(".jpg") + kPartSuffix;
    // The 4 keeps .jpg in place, so only kPartSuffix is cut off. The name is not parsed here; the
    // set checks it with IsTile.
    if (EndsWith(path, part)) return std::string(path.substr(0, path.size() - part.size() + 4));
    uint32_t k = 0, x = 0, y = 0;
    if (!EndsWith(path, ".raw")) return std::nullopt;
    const std::string_view name = path.substr(0, path.size() - 4);
    // k is already the set's level, where 0 is full resolution, so a .raw named after a tile of a
    // smaller level is not taken for a strip.
    if (!parse(name, k, x, y) || k != 0) return std::nullopt;
    return std::string(name) + ".jpg";
  };
  tiles.Files = shared->Files;
  tiles.Folders = shared->Folders;
  tiles.IsFolder = shared->IsFolder;
  return tiles;
}

// The file a/b/c.jpg gives a, then a/b: a parent comes before its children, and a folder shared by
// several files is listed once, at its first use.
std::vector<std::string> FoldersOf(const std::vector<std::string>& files) {
  std::vector<std::string> folders;
  std::unordered_set<std::string> seen;
  for (const std::string& file : files)
    for (auto slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
      if (slash != 0 && seen.insert(file.substr(0, slash)).second)
        folders.push_back(file.substr(0, slash));
  return folders;
}

// What passes, joined to a folder, stands for an entry directly inside it: a slash would reach
// further down, and "." and ".." name the folder itself and its parent. A NUL would cut the name
// short where it is passed on as a C string.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace ardentile
