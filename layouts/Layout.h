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
#include "layouts/LayoutOption.h"
#include "layouts/OutputSink.h"
#include "layouts/PyramidPlan.h"

namespace ardentile {

// The window's viewer choice: the layouts it offers, in the order of its list.
enum class TViewerLayout { PanoJS, Zoomify, DeepZoom, None };

// Where a layout's lower levels come from: the JPEG tile files of the level above (the
// window's layouts, whose bytes follow those files), or the pixels of the level above.
enum class TLevelOrigin { Tiles, Pixels };

// The settings a layout reads besides tile size, quality and filter.
enum class TLayoutOption : uint32_t {
  Format = 1u << 1,
  Chroma = 1u << 2,
  Container = 1u << 3,
};

constexpr uint32_t OptionBits(std::initializer_list<TLayoutOption> options) {
  uint32_t bits = 0;
  for (const TLayoutOption option : options) bits |= static_cast<uint32_t>(option);
  return bits;
}

// What every layout built from pixels takes.
constexpr uint32_t kPixelLayoutOptions =
    OptionBits({TLayoutOption::Format, TLayoutOption::Chroma, TLayoutOption::Container});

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

struct TTileJobState;
class TTileLayoutJob;

// What every layout answers, whatever its levels are made from: the job, the command line,
// the window and the output folder's bookkeeping ask it. One file per layout, one line in
// Layouts(). Each layout is a TPixelLayout or a TTileFileLayout, which asks the questions of
// its level origin; every question is pure, so that the compiler names one left unanswered.
class TLayout {
 public:
  virtual ~TLayout() = default;
  // Its name on the command line and in the job record.
  virtual std::string_view Name() const = 0;
  virtual TLevelOrigin LevelOrigin() const = 0;
  virtual TLayoutLimits Limits() const = 0;
  virtual TLayoutHelp Help() const = 0;
  // The options it declares for itself, beyond those of TLayoutLimits.
  virtual std::vector<TLayoutOwnOption> OwnOptions() const = 0;
  // Its own option of that name, if it declares one.
  std::optional<TLayoutOwnOption> OwnOption(const std::string& name) const;
  // The value of its own option `name` in the settings: as given, else its default.
  std::string OwnValue(const TJobSettings& settings, const std::string& name) const;
  // Gives its own option `name` that value in the settings, which hold none at its default.
  void SetOwnValue(TJobSettings& settings, const std::string& name, std::string value) const;
  // The window's choice that selects it; nothing for the layouts the window does not offer.
  virtual std::optional<TViewerLayout> Choice() const = 0;
  // A warning for settings that leave the output short of what some viewers need; empty
  // when there is none.
  virtual std::string Advice(const TJobSettings&) const = 0;
  // The viewer asset archive unpacked into the output; empty for none.
  virtual std::string AssetArchive() const = 0;
  // The page View opens, relative to the output; empty for the folder itself.
  virtual std::string PageName() const = 0;
  // The tiles and files of a job of that record; nothing when the record is not one a job of
  // the layout writes.
  virtual std::optional<TJobTiles> FileTiles(const TJobRecord& record) const = 0;
  // The files a job of that record leaves, assetFiles those of its viewer archive.
  std::unique_ptr<TJobFiles> JobFiles(const TJobRecord& record,
                                      const std::vector<std::string>& assetFiles) const;
};

// A layout built from pixels: it plans its levels and names its tiles, and the job cuts
// them from the pixels of the level above. Levels are indexed from the full resolution (0)
// down, each half the one above; the layout numbers them as its files do (LevelNumber).
class TPixelLayout : public TLayout {
 public:
  TLevelOrigin LevelOrigin() const final { return TLevelOrigin::Pixels; }
  // By the plan of the record.
  std::optional<TJobTiles> FileTiles(const TJobRecord& record) const final;

  // The levels of an image and how they are cut, defaults filled in. Throws
  // std::invalid_argument for a tile size or own option outside the limits.
  virtual TPyramidPlan Plan(uint32_t width, uint32_t height, const TJobSettings& settings) const;
  // Where a tile goes; more than one path when the same picture answers several requests.
  virtual std::vector<std::string> TilePaths(const TPyramidPlan&, const TLevelPlan&,
                                             uint32_t column, uint32_t row) const = 0;
  // Where the picture of the plan's whole level (TPyramidPlan::WholeLevel) goes, first path
  // first; nothing for a layout whose plans have none.
  virtual std::vector<std::string> WholePaths(const TPyramidPlan&) const = 0;
  // The tiles whose files may be `path` or lie under it when it is a folder, by the layout's
  // names read back: a few, whatever the size of the pyramid, among them every tile that
  // is. Tiles beyond the pyramid may come too: the caller checks against TilePaths.
  virtual void TilesAt(const TPyramidPlan&, std::string_view path, const TTileVisit&) const = 0;
  // The descriptor and the viewer data, written once every tile is.
  virtual void Finish(const TPyramidPlan&, TOutputSink&) const = 0;

 protected:
  // Number of levels of an image, full resolution included.
  virtual uint32_t LevelCount(uint32_t width, uint32_t height, uint32_t tileSize) const = 0;
  // The layout's number for level `index` of `count` (count - 1 - index when its files count
  // up from the smallest level, index when they count down from the full resolution).
  virtual int LevelNumber(uint32_t index, uint32_t count) const = 0;
  // Whether edge tiles are filled out to the tile size, square, with the background (true),
  // or end where the level ends (false).
  virtual bool Padded() const = 0;
};

// A layout built from tile files: it names the tiles of its full resolution, and makes its
// own lower levels from them, through the job, as its end step.
class TTileFileLayout : public TLayout {
 public:
  TLevelOrigin LevelOrigin() const final { return TLevelOrigin::Tiles; }
  // By the FileRules of the record.
  std::optional<TJobTiles> FileTiles(const TJobRecord& record) const final;
  // The files a job of that record leaves; nothing when the record is not one of the layout.
  virtual std::optional<TLayoutFileRules> FileRules(const TJobRecord&) const = 0;

  // Fills the state's level count and level table: levels halving down to one tile, unless
  // the layout counts its own.
  virtual void CountLevels(TTileJobState& state) const;
  // Creates the folders the full-resolution tiles go into and sets the tile prefix.
  virtual void Prepare(TTileJobState&) const = 0;
  // Path without extension of full-resolution tile (column, row).
  virtual std::string TileName(const TTileJobState&, uint32_t column, uint32_t row) const = 0;
  // The layout the job completes as once its tiles are cut, given the window's choice then.
  virtual const TTileFileLayout& AfterCut(TViewerLayout) const = 0;
  // Lower levels, descriptors, viewer data and page.
  virtual void Finish(TTileJobState&, TTileLayoutJob&) const = 0;
  // The status a completed job shows.
  virtual std::string CompletedStatus(const TTileJobState& state, uint64_t tilesWritten) const;
};

// Every layout: the window's four first, then the command line's.
const std::vector<const TLayout*>& Layouts();
// nullptr for a name no layout has (names compare exactly).
const TLayout* FindLayout(std::string_view name);
// The layouts built from pixels, in the order the help lists them.
const std::vector<const TPixelLayout*>& PixelLayouts();
// The layout built from pixels of that name (compared without case), or nullptr.
const TPixelLayout* FindPixelLayout(std::string_view name);
// The layout built from tile files of that name, or nullptr.
const TTileFileLayout* FindTileFileLayout(std::string_view name);
// The layout the window's choice selects: one built from tile files.
const TTileFileLayout& FindLayout(TViewerLayout choice);

}  // namespace ardentile
