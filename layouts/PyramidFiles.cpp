#include "layouts/PyramidFiles.h"

#include <stdexcept>
#include <unordered_set>

#include "layouts/AtomicFile.h"
#include "layouts/OutputSink.h"
#include "layouts/SourceProperties.h"
#include "layouts/ViewerData.h"
#include "raster/Resample.h"
#include "raster/TileFormat.h"

namespace ardentile {
namespace {

// Keeps the names of what is written, not the bytes.
class TNameSink final : public TOutputSink {
 public:
  void Write(const std::string& path, std::span<const uint8_t>) override { Names.push_back(path); }
  void Commit() override {}
  std::vector<std::string> Names;
};

// The file an earlier build wrote under folder/.NAME.part before renaming it into place.
std::optional<std::string> EarlierTemporaryOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(start);
  const std::string_view suffix = kPartSuffix;
  // The length test demands at least one character between the leading dot and the suffix; it also
  // keeps the substr below from starting before the name.
  if (name.size() <= suffix.size() + 1 || name.front() != '.' ||
      name.substr(name.size() - suffix.size()) != suffix)
    return std::nullopt;
  // Dot and suffix come off and the folder stays: a/.x.jpg.part gives a/x.jpg.
  return std::string(path.substr(0, start)) +
         std::string(name.substr(1, name.size() - 1 - suffix.size()));
}

}  // namespace

TJobRecord PyramidJobRecord(const TPixelLayout& layout, const TPyramidPlan& plan,
                            const std::filesystem::path& input, bool keepColours) {
  const TJobSettings& settings = plan.Settings;
  TJobRecord record{std::string(layout.Name()), plan.ImageName, plan.Width, plan.Height,
                    plan.TileSize};
  record.Quality = static_cast<uint32_t>(settings.Quality);
  record.Filter = settings.Filter;
  RecordInput(record, input);
  record.InputPart = settings.InputPart;
  record.Format = settings.Format;
  record.NoPage = !settings.WritesPage;
  // What every pixel layout's tiles are cut by, whether it lets the overlap be chosen or not.
  record.Overlap = static_cast<int32_t>(plan.Overlap);
  record.Chroma = settings.Chroma == TChroma::Full444 ? 444 : 420;
  record.Background = settings.Background;
  record.KeepColours = keepColours;
  record.LayoutValues = settings.LayoutValues;
  // Options older than the declarations keep the lines they always had, default included.
  for (const TLayoutOwnOption& option : layout.OwnOptions()) {
    if (option.RecordKey.empty()) continue;
    record.LayoutValues.erase(option.Name);
    if (const std::string value = layout.OwnValue(settings, option.Name); !value.empty())
      SetRecordValue(record, option.RecordKey, value);
  }
  return record;
}

namespace {

// The layout's own options the record holds, by name, none at its default.
TLayoutValues OwnValuesOf(const TPixelLayout& layout, const TJobRecord& record) {
  TLayoutValues values = record.LayoutValues;
  for (const TLayoutOwnOption& option : layout.OwnOptions()) {
    if (option.RecordKey.empty()) continue;
    const std::optional<std::string> value = RecordValue(record, option.RecordKey);
    if (value && *value != option.Default) values[option.Name] = *value;
  }
  return values;
}

// The lines of the record that the layouts' own options older than the declarations use.
std::vector<std::string> OwnRecordKeys() {
  std::vector<std::string> keys;
  for (const TLayout* layout : Layouts())
    for (const TLayoutOwnOption& option : layout->OwnOptions())
      if (!option.RecordKey.empty()) keys.push_back(option.RecordKey);
  return keys;
}

}  // namespace

std::optional<TPyramidPlan> PyramidPlanOf(const TPixelLayout& layout, const TJobRecord& record) {
  if (record.Layout != layout.Name() || !IsPlainName(record.Image) || record.Width == 0 ||
      record.Height == 0 || record.Quality == 0 || record.Quality > 100 || record.Filter < 0 ||
      record.Filter >= static_cast<int32_t>(kFilterNames.size()) || record.Overlap < 0 ||
      record.Chroma == 0 || !record.Background || FindTileFormat(record.Format) == nullptr)
    return std::nullopt;
  TJobSettings settings;
  settings.Layout = record.Layout;
  settings.TileSize = record.TileSize;
  settings.Quality = static_cast<int>(record.Quality);
  settings.Filter = record.Filter;
  settings.Chroma = record.Chroma == 444 ? TChroma::Full444 : TChroma::Sub420;
  settings.Format = record.Format;
  settings.Background = *record.Background;
  settings.LayoutValues = OwnValuesOf(layout, record);
  try {
    TPyramidPlan plan = layout.Plan(record.Width, record.Height, settings);
    plan.ImageName = record.Image;
    // A record holds only what decides the files, as a job of the layout records it: one
    // that holds more, or another overlap, is not the layout's.
    const TJobRecord again = PyramidJobRecord(layout, plan, {}, false);
    if (plan.TileSize != record.TileSize || again.Overlap != record.Overlap ||
        again.LayoutValues != record.LayoutValues)
      return std::nullopt;
    for (const std::string& key : OwnRecordKeys())
      if (RecordValue(again, key) != RecordValue(record, key)) return std::nullopt;
    return plan;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::optional<TJobTiles> PyramidTiles(const TPixelLayout& layout, const TJobRecord& record) {
  std::optional<TPyramidPlan> planned = PyramidPlanOf(layout, record);
  if (!planned) return std::nullopt;
  auto plan = std::make_shared<const TPyramidPlan>(std::move(*planned));
  TJobTiles tiles;
  for (const TLevelPlan& level : plan->Levels) tiles.Levels.push_back({level.Columns, level.Rows});
  tiles.Paths = [&layout, plan](uint32_t k, uint32_t x, uint32_t y) {
    return layout.TilePaths(*plan, plan->Levels[k], x, y);
  };
  tiles.At = [&layout, plan](std::string_view path, const TJobTiles::TTileAt& visit) {
    layout.TilesAt(*plan, path, visit);
  };
  tiles.EarlierTemporaryOf = EarlierTemporaryOf;
  TNameSink names;
  layout.Finish(*plan, names);
  tiles.Files = std::move(names.Names);
  if (record.NoPage) std::erase_if(tiles.Files, IsViewerDataPath);
  if (record.Properties) tiles.Files.push_back(SourcePropertiesPath(plan->ImageName));
  tiles.Wholes = layout.WholePaths(*plan);
  return tiles;
}

}  // namespace ardentile
