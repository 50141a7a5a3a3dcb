/*
 * Keeps the list of layouts, finds one by name or choice, and holds the steps that layouts share.
 * The lookups all draw on Layouts(), directly or through the pixel layouts filtered out of it. For
 * a new job, Plan turns settings into checked values and numbered levels. For a recorded one,
 * JobFiles gets the tiles from FileTiles, which the two kinds of layout answer in their own way,
 * and makes a file set of them. Plan throws std::invalid_argument for a setting it refuses, while
 * lookups by name and JobFiles answer with null.
 */
#include "layouts/Layout.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "layouts/ImageName.h"
#include "layouts/LevelDepth.h"
#include "layouts/PyramidFiles.h"
#include "layouts/SziSink.h"
#include "layouts/TileFileLayouts.h"
#include "raster/TileFormat.h"

namespace ardentile {

bool TLayoutLimits::TakesTileSize(uint32_t size) const {
  if (size < MinTileSize || size > MaxTileSize) return false;
  // An empty TileSizes allows the whole range; a size listed there but outside the range has
  // already been refused above.
  return TileSizes.empty() ||
         std::find(TileSizes.begin(), TileSizes.end(), size) != TileSizes.end();
}

std::optional<TLayoutOwnOption> TLayout::OwnOption(const std::string& name) const {
  for (TLayoutOwnOption& option : OwnOptions())
    if (option.Name == name) return std::move(option);
  return std::nullopt;
}

// Falls back from the given value to the declared default, then to an empty string for an option
// the layout does not declare. A given value is returned unchecked.
std::string TLayout::OwnValue(const TJobSettings& settings, const std::string& name) const {
  const auto given = settings.LayoutValues.find(name);
  if (given != settings.LayoutValues.end()) return given->second;
  const std::optional<TLayoutOwnOption> option = OwnOption(name);
  return option ? option->Default : std::string();
}

// A default is stored as no entry, so choosing it explicitly and leaving it out give equal
// settings. An undeclared name is still stored, and CheckOwnValues refuses it when the job is
// planned.
void TLayout::SetOwnValue(TJobSettings& settings, const std::string& name,
                          std::string value) const {
  const std::optional<TLayoutOwnOption> option = OwnOption(name);
  if (option && value == option->Default)
    settings.LayoutValues.erase(name);
  else
    settings.LayoutValues[name] = std::move(value);
}

namespace {

// Each value is one of an option the layout declares; those at their default go, so that a
// job's record holds none (TLayoutValues).
void CheckOwnValues(const TLayout& layout, TLayoutValues& values) {
  const std::vector<TLayoutOwnOption> options = layout.OwnOptions();
  std::erase_if(values, [&](const auto& entry) {
    const auto& [name, value] = entry;
    const auto option =
        std::find_if(options.begin(), options.end(),
                     [&wanted = name](const TLayoutOwnOption& own) { return own.Name == wanted; });
    if (option == options.end() || !option->Takes(value))
      throw std::invalid_argument("--" + name + " " + value + " is not an option of the layout " +
                                  std::string(layout.Name()));
    return value == option->Default;
  });
}

}  // namespace

std::optional<TJobTiles> TPixelLayout::FileTiles(const TJobRecord& record) const {
  return PyramidTiles(*this, record);
}

// Having no rules is passed on as having no tiles, which JobFiles turns into null.
std::optional<TJobTiles> TTileFileLayout::FileTiles(const TJobRecord& record) const {
  std::optional<TLayoutFileRules> rules = FileRules(record);
  if (!rules) return std::nullopt;
  return TilesByRules(record, std::move(*rules));
}

std::unique_ptr<TJobFiles> TLayout::JobFiles(const TJobRecord& record,
                                             const std::vector<std::string>& assetFiles) const {
  std::optional<TJobTiles> tiles = FileTiles(record);
  if (!tiles) return nullptr;
  return JobFilesOf(std::move(*tiles), assetFiles);
}

TPyramidPlan TPixelLayout::Plan(uint32_t width, uint32_t height,
                                const TJobSettings& settings) const {
  const TLayoutLimits limits = Limits();
  TPyramidPlan plan;
  plan.Settings = settings;
  // The default replaces 0 in the plan's own settings, so whoever reads them later sees the real
  // size. It passes the same check as a given size.
  if (plan.Settings.TileSize == 0) plan.Settings.TileSize = limits.DefaultTileSize;
  const uint32_t tileSize = plan.Settings.TileSize;
  if (!limits.TakesTileSize(tileSize))
    throw std::invalid_argument("tile size " + std::to_string(tileSize) + " is outside " +
                                std::to_string(limits.MinTileSize) + " to " +
                                std::to_string(limits.MaxTileSize) + " for the layout " +
                                std::string(Name()));
  // Comes before the overlap is read, so std::stoul below gets a value its option takes or the
  // option's default. It edits the plan's copy; the caller's settings stay as they were.
  CheckOwnValues(*this, plan.Settings.LayoutValues);
  const TTileFormat* format = FindTileFormat(settings.Format);
  if (format == nullptr) throw std::invalid_argument("unknown tile format " + settings.Format);
  // A .szi names its image after itself.
  plan.ImageName = settings.Container == TContainer::Szi ? SziName(settings.Output)
                                                         : ImageNameOf(settings.Input);
  // A .szi names its tiles by the format's name, as libvips writes them (.jpeg).
  plan.Extension = settings.Container == TContainer::Szi ? format->Name() : format->Extension();
  plan.Width = width;
  plan.Height = height;
  plan.TileSize = tileSize;
  // A layout that declares no overlap has none.
  if (const std::string overlap = OwnValue(plan.Settings, "overlap"); !overlap.empty())
    plan.Overlap = static_cast<uint32_t>(std::stoul(overlap));
  plan.Padded = Padded();
  const uint32_t count = LevelCount(width, height, tileSize);
  plan.Levels = HalvingPlan(width, height, count, tileSize);
  // Numbers are worked out from the full count before depth shortens the list. With 10 levels cut
  // to 7, the last 3 entries go and the others keep the numbers they had among 10.
  for (TLevelPlan& level : plan.Levels) level.Number = LevelNumber(level.Index, count);
  if (const std::string depth = OwnValue(settings, "depth"); !depth.empty())
    plan.Levels.resize(LevelsAtDepth(plan.Levels, tileSize, depth));
  return plan;
}

const std::vector<const TPixelLayout*>& PixelLayouts() {
  // Filtered once, at the first call, keeping the order of Layouts().
  static const std::vector<const TPixelLayout*> layouts = [] {
    std::vector<const TPixelLayout*> pixels;
    for (const TLayout* layout : Layouts())
      if (const auto* pixel = dynamic_cast<const TPixelLayout*>(layout)) pixels.push_back(pixel);
    return pixels;
  }();
  return layouts;
}

// Null both for an unknown name and for a layout of the other kind, since dynamic_cast of a null
// pointer is null.
const TTileFileLayout* FindTileFileLayout(std::string_view name) {
  return dynamic_cast<const TTileFileLayout*>(FindLayout(name));
}

const TPixelLayout* FindPixelLayout(std::string_view name) {
  const auto same = [&](std::string_view other) {
    // Given both ends, std::equal also compares lengths, so a mere prefix of a name does not
    // match.
    return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
      // std::tolower is undefined for negative values other than EOF, which a plain char may hold;
      // hence the casts.
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  };
  for (const TPixelLayout* layout : PixelLayouts())
    if (same(layout->Name())) return layout;
  return nullptr;
}

// Each defined in its layout's own file, and named nowhere else.
const TPixelLayout& DziLayout();
const TPixelLayout& IiifLayout();
const TPixelLayout& XyzLayout();
const TPixelLayout& GoogleLayout();

const std::vector<const TLayout*>& Layouts() {
  // A new layout is one file and one entry here.
  static const std::vector<const TLayout*> layouts{
      &PanoJSLayout(), &ZoomifyLayout(), &DeepZoomLayout(), &NoneLayout(),
      &DziLayout(),    &IiifLayout(),    &XyzLayout(),      &GoogleLayout(),
  };
  return layouts;
}

// Matches the exact case, unlike FindPixelLayout.
const TLayout* FindLayout(std::string_view name) {
  for (const TLayout* layout : Layouts())
    if (layout->Name() == name) return layout;
  return nullptr;
}

const TTileFileLayout& FindLayout(TViewerLayout choice) {
  for (const TLayout* layout : Layouts())
    if (const auto* tiles = dynamic_cast<const TTileFileLayout*>(layout);
        tiles != nullptr && tiles->Choice() == choice)
      return *tiles;
  // Every choice has its layout (the layout tests see to it).
  return NoneLayout();
}

}  // namespace ardentile
