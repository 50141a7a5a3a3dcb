#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardentile {

// The small text file a job keeps in its output folder, and the lock file it holds there
// while it runs. Both names belong to every job's file set.
inline constexpr const char* kJobRecordName = ".ardentile-job";
inline constexpr const char* kJobLockName = ".ardentile-lock";
// Held for a moment by the shards of a sharded job while the first of them makes the folder
// ready; the others wait on it, then join.
inline constexpr const char* kShardSetupLockName = ".ardentile-lock-setup";
// The lock of a zip job, beside the zip: "." + the zip's name + this.
inline constexpr const char* kZipLockSuffix = ".ardentile-lock";
// A file is written under its name + this, then renamed into place.
inline constexpr const char* kPartSuffix = ".part";

// What a job wrote, in a few fields from which its whole file set follows: no list of
// files is kept, so a pyramid of millions of tiles costs a few lines.
struct TJobRecord {
  std::string Layout;  // a layout name: "panojs", "zoomify", "deepzoom", "none"...
  std::string Image;   // the input file's name without folder and extension
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t TileSize = 0;  // the job's tile size; a side shorter than it gives narrower tiles
  // The rest of what decides the bytes of the files, and the input they were made from, so
  // that an interrupted job can be continued by another run; a record of an earlier build
  // lacks them.
  uint32_t Quality = 0;  // 5 to 100; 0 unknown
  int32_t Filter = -1;   // a ScalingFilter; -1 unknown
  bool HasInput = false;
  uint64_t InputSize = 0;
  int64_t InputTimeNs = 0;  // modification time, nanoseconds since 1970
  // InputSample of its content; empty when unknown (a record of an earlier build), which
  // matches no input.
  std::string InputSample{};
  std::string InputPart{};  // TJobSettings::InputPart
  // The number of shards of a sharded job not yet merged; 0 for a job run whole.
  uint32_t Shards = 0;
  // What else decides the files of a layout built from pixels and their bytes; a layout
  // built from JPEG tiles leaves them unset.
  std::string Format{};  // a tile format name (jpeg, webp, png)
  int32_t Overlap = -1;  // pixels a tile reaches into its neighbours
  uint32_t Chroma = 0;   // 420 or 444
  std::optional<std::array<uint8_t, 3>> Background{};
  uint32_t IiifVersion = 0;  // 2 or 3 for a layout that writes IIIF requests, else 0
  std::string IiifId{};
  bool KeepColours = false;  // the tiles carry the input's own colour profile
  bool Properties = false;   // the input's properties lie beside the descriptor
  bool NoPage = false;       // the tiles and descriptors alone, without the viewer page
  // TJobSettings::LayoutValues.
  std::map<std::string, std::string> LayoutValues{};

  bool operator==(const TJobRecord&) const = default;
};

// Fills in the input's size, modification time and content sample, when it can be looked
// at.
void RecordInput(TJobRecord& record, const std::filesystem::path& input);

// Whether the two records describe the same pyramid from the same input: the same files
// with the same bytes, however the work is split. Unknown settings match nothing.
bool SameJob(const TJobRecord& a, const TJobRecord& b);
// Why a folder whose record is `recorded` cannot continue the job `wanted`, in words;
// empty when SameJob holds.
std::string JobDifference(const TJobRecord& recorded, const TJobRecord& wanted);

// The mark shard `shard` of `shards` leaves in the output folder once all its tiles are
// written. It holds the record of its sharded job.
std::string ShardMarkName(uint32_t shard, uint32_t shards);
// Whether the name is such a mark, of any sharded job, or a file a shard keeps beside it
// (the name followed by kShardLinesSuffix or kJobStateSuffix, and those followed by
// kPartSuffix); every job's file set has them.
bool IsShardMarkName(std::string_view name);

// A shard of a job built from pixels hands the merge the lines of one level in a file.
inline constexpr const char* kShardLinesSuffix = ".lines";
// Where a job built from pixels keeps the state it can be continued from: the whole job's
// under this name, a shard's under its mark's name followed by kJobStateSuffix.
inline constexpr const char* kJobStateName = ".ardentile-state";
inline constexpr const char* kJobStateSuffix = ".state";
// Whether the name is the whole job's state file or its temporary name.
bool IsJobStateName(std::string_view name);

// key=value lines, one per field; values keep every byte of the image name, escaped.
std::string FormatJobRecord(const TJobRecord& record);
// The record the text holds, or nothing when it is not one this program wrote (a damaged
// or foreign record is no record). Keys it does not know are passed over.
std::optional<TJobRecord> ParseJobRecord(std::string_view text);
// The value of the record's line `key`, unescaped; nothing when the record holds none.
std::optional<std::string> RecordValue(const TJobRecord& record, std::string_view key);
// Sets the field of the record's line `key` as reading that line would; false when the
// value is not one that line holds.
bool SetRecordValue(TJobRecord& record, std::string_view key, const std::string& value);

// The files of one job, worked out from its record. Paths are relative to the output
// folder, with '/' between folders.
class TJobFiles {
 public:
  virtual ~TJobFiles() = default;
  // Calls visit for every file a completed job leaves, one at a time.
  virtual void ForEachFile(const std::function<void(const std::string&)>& visit) const = 0;
  // Whether the job may write a file of that path: the files above, and the strip files,
  // temporary names and lock file it uses on the way.
  virtual bool HasFile(const std::string& relative) const = 0;
  // Whether the path is one of the job's tiles or the strip file or temporary name of one.
  virtual bool IsTileFile(const std::string& relative) const = 0;
  // Whether the path is a strip file or a temporary name the job leaves only when it is
  // interrupted.
  virtual bool IsLeftover(const std::string& relative) const = 0;
  // Whether the job's files may lie in that folder (relative, without a trailing '/'); the
  // folder holding a folder of the job is one too. Asked one folder at a time: a pyramid
  // may have a folder for every tile.
  virtual bool HasFolder(const std::string& relative) const = 0;
};

// One layout's part of a file set: where its tiles lie and how they are named.
struct TLayoutFileRules {
  // Level numbering: full resolution is level 0 (PanoJS) or the level count (the others).
  bool FullResolutionIsZero = true;
  uint32_t LevelCount = 0;
  uint32_t TileWidth = 0;
  uint32_t TileHeight = 0;
  // Descriptors, pages and data scripts the layout writes besides its tiles.
  std::vector<std::string> Files;
  // Every folder its tiles and files lie in, parents first, but those of IsFolder.
  std::vector<std::string> Folders;
  // Folders known by their name instead of listed, so that a layout with a folder for every
  // few tiles costs no more than one with a single folder; may be empty.
  std::function<bool(std::string_view folder)> IsFolder;
  // Relative path without extension of tile (x, y) of level s.
  std::function<std::string(uint32_t s, uint32_t x, uint32_t y)> TileName;
  // Level, column and row of a relative path without extension that has the form of a
  // tile name; whether the tile is in the pyramid is checked by the caller.
  std::function<bool(std::string_view name, uint32_t& s, uint32_t& x, uint32_t& y)> ParseTile;
};

// A job's tiles however its layout names them: all a file set needs to know of them, so
// that the set costs the same for any number of tiles.
struct TJobTiles {
  struct TGrid {
    uint32_t Columns = 0;
    uint32_t Rows = 0;
  };
  using TTileAt = std::function<void(uint32_t level, uint32_t column, uint32_t row)>;
  using TFileOf = std::function<std::optional<std::string>(std::string_view path)>;
  // Every level's grid, in the order the files are listed.
  std::vector<TGrid> Levels;
  // The paths of tile (column, row) of a level, its own name first; a layout may give two
  // tiles one path, which is then the first one's.
  std::function<std::vector<std::string>(uint32_t level, uint32_t column, uint32_t row)> Paths;
  // The tiles whose paths may be `path` or lie under it, read back from the name: a few,
  // among them every tile that is; the file set checks them against Paths.
  std::function<void(std::string_view path, const TTileAt& visit)> At;
  // The tile a strip file or an unfinished tile's name stands for; may be empty.
  TFileOf TileLeftoverOf;
  // The file a temporary name of an earlier build stands for, besides AtomicTargetOf;
  // may be empty.
  TFileOf EarlierTemporaryOf;
  // Descriptors, pages and data scripts written besides the tiles.
  std::vector<std::string> Files;
  // Pictures of a whole level, made as tiles are.
  std::vector<std::string> Wholes;
  // Folders beyond those of the files and the tiles, listed, and known by name; IsFolder may
  // be empty.
  std::vector<std::string> Folders;
  std::function<bool(std::string_view folder)> IsFolder;
};

// The file set of a job whose tiles are those; assetFiles are the relative paths its viewer
// archive unpacks (ListViewerAssets).
std::unique_ptr<TJobFiles> JobFilesOf(TJobTiles tiles, const std::vector<std::string>& assetFiles);
// The tiles of a job of a layout that names them by those rules.
TJobTiles TilesByRules(const TJobRecord& record, TLayoutFileRules rules);
// The file set of a recorded job. Nothing when the record names no known layout or is not
// one its layout can have written.
std::unique_ptr<TJobFiles> JobFilesOf(const TJobRecord& record,
                                      const std::vector<std::string>& assetFiles);
// The folders of the relative paths (every folder above each file), each once.
std::vector<std::string> FoldersOf(const std::vector<std::string>& files);
// Whether the text is a file name a record may hold: not empty, not "." or "..", no '/'.
bool IsPlainName(std::string_view name);

// The unsigned decimal number the whole text spells (digits only, leading zeros allowed);
// false when it does not or does not fit in 32 bits.
bool ParseDecimal(std::string_view text, uint32_t& value);
bool ParseDecimal64(std::string_view text, uint64_t& value);

}  // namespace ardentile
