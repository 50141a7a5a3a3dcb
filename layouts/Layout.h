#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/JobSettings.h"
#include "layouts/JobFiles.h"

namespace ardentile {

// The window's viewer choice: the layouts it offers, in the order of its list.
enum class TViewerLayout { PanoJS, Zoomify, DeepZoom, None };

// How a layout's levels are made: from the JPEG tiles of the level above (the window's
// layouts), or from the pixels of the level above (the command line's pixel pipeline).
enum class TLevelOrigin { Tiles, Pixels };

// The settings a layout reads besides tile size, quality and filter.
enum class TLayoutOption : uint32_t {
  Overlap = 1u << 0,
  Format = 1u << 1,
  Chroma = 1u << 2,
  Container = 1u << 3,
  IiifVersion = 1u << 4,
  IiifId = 1u << 5,
};

constexpr uint32_t OptionBits(std::initializer_list<TLayoutOption> options) {
  uint32_t bits = 0;
  for (const TLayoutOption option : options) bits |= static_cast<uint32_t>(option);
  return bits;
}

// What a layout takes, and what it makes of what is left out.
struct TLayoutLimits {
  // The tile sizes it takes: these, or any from MinTileSize to MaxTileSize when empty.
  std::vector<uint32_t> TileSizes;
  uint32_t DefaultTileSize = 256;
  uint32_t MinTileSize = 256;
  uint32_t MaxTileSize = 256;
  // A layout of one size that makes it whatever size is asked for, rather than refusing
  // another: the window's box shows that size again when such a job starts.
  bool OverridesTileSize = false;
  uint32_t DefaultOverlap = 0;
  uint32_t MaxOverlap = 0;
  // JPEG (and WebP) quality.
  int MinQuality = 1;
  int MaxQuality = 100;
  // TLayoutOption bits.
  uint32_t Options = 0;
  // Why it leaves aside an option it does not take; empty when it refuses one instead.
  std::string IgnoredBecause;

  bool Takes(TLayoutOption option) const { return (Options & static_cast<uint32_t>(option)) != 0; }
  bool TakesTileSize(uint32_t size) const;
  bool FixedTileSize() const { return MinTileSize == MaxTileSize; }
};

// How the command line's help presents a layout.
struct TLayoutHelp {
  // After its name in the list of layouts; empty for none.
  std::string Aside;
  // What it makes, for those who choose; empty when the name says enough.
  std::string Line;
};

// What every layout tells the job and the output folder's bookkeeping. One file per layout,
// one line in Layouts().
class TLayout {
 public:
  virtual ~TLayout() = default;
  // Its name on the command line and in the job record.
  virtual std::string_view Name() const = 0;
  virtual TLevelOrigin LevelOrigin() const = 0;
  virtual TLayoutLimits Limits() const = 0;
  virtual TLayoutHelp Help() const = 0;
  // The window's choice that selects it; nothing for the layouts the window does not offer.
  virtual std::optional<TViewerLayout> Choice() const { return std::nullopt; }
  // A warning for settings that leave the output short of what some viewers need; empty
  // when there is none.
  virtual std::string Advice(const TJobSettings&) const { return {}; }
  // The viewer asset archive unpacked into the output; empty for none.
  virtual std::string AssetArchive() const = 0;
  // The page View opens, relative to the output; empty for the folder itself.
  virtual std::string PageName() const = 0;
  // The files a job of that record leaves; nothing when the layout keeps no record.
  virtual std::optional<TLayoutFileRules> FileRules(const TJobRecord&) const {
    return std::nullopt;
  }
  // The tiles and files of a job of that record; nothing when the record is not one a job of
  // the layout writes. By the FileRules unless the layout works them out itself.
  virtual std::optional<TJobTiles> FileTiles(const TJobRecord& record) const;
  // The files a job of that record leaves, assetFiles those of its viewer archive.
  std::unique_ptr<TJobFiles> JobFiles(const TJobRecord& record,
                                      const std::vector<std::string>& assetFiles) const;
};

// Every layout: the window's four first, then the command line's.
const std::vector<const TLayout*>& Layouts();
// nullptr for a name no layout has (names compare exactly).
const TLayout* FindLayout(std::string_view name);
// The layout the window's choice selects.
const TLayout& FindLayout(TViewerLayout choice);

}  // namespace ardentile
