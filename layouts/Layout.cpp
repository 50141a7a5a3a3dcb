#include "layouts/Layout.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "layouts/ImageName.h"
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

const std::vector<const TLayout*>& Layouts() {
  // A new layout is one file and one entry here.
  static const std::vector<const TLayout*> layouts{
      &PanoJSLayout(), &ZoomifyLayout(), &DeepZoomLayout(), &NoneLayout(),
      &DziLayout(),    &IiifLayout(),    &XyzLayout(),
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
