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
  return TileSizes.empty() ||
         std::find(TileSizes.begin(), TileSizes.end(), size) != TileSizes.end();
}

bool TLayoutOwnOption::Takes(const std::string& value) const {
  if (Flag()) return value == "1";
  return std::find(Values.begin(), Values.end(), value) != Values.end();
}

std::string TLayout::OwnValue(const TJobSettings& settings, const std::string& name) const {
  const auto given = settings.LayoutValues.find(name);
  if (given != settings.LayoutValues.end()) return given->second;
  for (const TLayoutOwnOption& option : OwnOptions())
    if (option.Name == name) return option.Default;
  return {};
}

namespace {

// Each value is one of an option the layout declares, and none is at its default.
void CheckOwnValues(const TLayout& layout, const TJobSettings& settings) {
  const std::vector<TLayoutOwnOption> options = layout.OwnOptions();
  for (const auto& [name, value] : settings.LayoutValues) {
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const TLayoutOwnOption& own) { return own.Name == name; });
    if (option == options.end() || !option->Takes(value) || value == option->Default)
      throw std::invalid_argument("--" + name + " " + value + " is not an option of the layout " +
                                  std::string(layout.Name()));
  }
}

}  // namespace

std::optional<TJobTiles> TLayout::FileTiles(const TJobRecord& record) const {
  if (LevelOrigin() == TLevelOrigin::Pixels) return PyramidTiles(*this, record);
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

TPyramidPlan TLayout::Plan(uint32_t width, uint32_t height, const TJobSettings& settings) const {
  const TLayoutLimits limits = Limits();
  TPyramidPlan plan;
  plan.Settings = settings;
  if (plan.Settings.TileSize == 0) plan.Settings.TileSize = limits.DefaultTileSize;
  if (plan.Settings.Overlap < 0) plan.Settings.Overlap = static_cast<int>(limits.DefaultOverlap);
  const uint32_t tileSize = plan.Settings.TileSize;
  if (!limits.TakesTileSize(tileSize))
    throw std::invalid_argument("tile size " + std::to_string(tileSize) + " is outside " +
                                std::to_string(limits.MinTileSize) + " to " +
                                std::to_string(limits.MaxTileSize) + " for the layout " +
                                std::string(Name()));
  if (static_cast<uint32_t>(plan.Settings.Overlap) > limits.MaxOverlap)
    throw std::invalid_argument("overlap " + std::to_string(plan.Settings.Overlap) + " is above " +
                                std::to_string(limits.MaxOverlap) + " for the layout " +
                                std::string(Name()));
  CheckOwnValues(*this, settings);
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
  plan.Overlap = static_cast<uint32_t>(plan.Settings.Overlap);
  plan.Padded = Padded();
  const uint32_t count = LevelCount(width, height, tileSize);
  plan.Levels = HalvingPlan(width, height, count, tileSize);
  for (TLevelPlan& level : plan.Levels) level.Number = LevelNumber(level.Index, count);
  if (const std::string depth = OwnValue(settings, "depth"); !depth.empty())
    plan.Levels.resize(LevelsAtDepth(plan.Levels, tileSize, depth));
  return plan;
}

TJobSettings TLayout::FileSettings(TJobSettings settings) const {
  settings.IiifVersion = 0;
  settings.IiifId.clear();
  return settings;
}

const std::vector<const TLayout*>& PixelLayouts() {
  static const std::vector<const TLayout*> layouts = [] {
    std::vector<const TLayout*> pixels;
    for (const TLayout* layout : Layouts())
      if (layout->LevelOrigin() == TLevelOrigin::Pixels) pixels.push_back(layout);
    return pixels;
  }();
  return layouts;
}

const TLayout* FindPixelLayout(std::string_view name) {
  const auto same = [&](std::string_view other) {
    return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  };
  for (const TLayout* layout : PixelLayouts())
    if (same(layout->Name())) return layout;
  return nullptr;
}

// Each defined in its layout's own file, and named nowhere else.
const TLayout& DziLayout();
const TLayout& IiifLayout();
const TLayout& XyzLayout();
const TLayout& GoogleLayout();

const std::vector<const TLayout*>& Layouts() {
  // A new layout is one file and one entry here.
  static const std::vector<const TLayout*> layouts{
      &PanoJSLayout(), &ZoomifyLayout(), &DeepZoomLayout(), &NoneLayout(),
      &DziLayout(),    &IiifLayout(),    &XyzLayout(),      &GoogleLayout(),
  };
  return layouts;
}

const TLayout* FindLayout(std::string_view name) {
  for (const TLayout* layout : Layouts())
    if (layout->Name() == name) return layout;
  return nullptr;
}

const TLayout& FindLayout(TViewerLayout choice) {
  for (const TLayout* layout : Layouts())
    if (layout->Choice() == choice) return *layout;
  // Every choice has its layout (the layout tests see to it).
  return NoneLayout();
}

}  // namespace ardentile
