#include "layouts/PyramidFiles.h"

#include <stdexcept>
#include <unordered_set>

#include "layouts/AtomicFile.h"
#include "layouts/OutputSink.h"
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

// The file a temporary name is written under before it is renamed into place
// (folder/.NAME.1a2b3c4d.part, or folder/.NAME.part as earlier builds named it), or nothing.
std::optional<std::string> TemporaryOf(std::string_view path) {
  if (auto written = AtomicTargetOf(path)) return written;
  const auto slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(start);
  const std::string_view suffix = kPartSuffix;
  if (name.size() <= suffix.size() + 1 || name.front() != '.' ||
      name.substr(name.size() - suffix.size()) != suffix)
    return std::nullopt;
  return std::string(path.substr(0, start)) +
         std::string(name.substr(1, name.size() - 1 - suffix.size()));
}

bool IsUnder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

class TPixelFiles final : public TJobFiles {
 public:
  TPixelFiles(const TPyramidLayout& layout, TPyramidPlan plan,
              const std::vector<std::string>& assetFiles)
      : layout_(layout), plan_(std::move(plan)) {
    TNameSink names;
    layout_.Finish(plan_, names);
    for (const std::string& file : names.Names) AddFile(file);
    for (const std::string& file : layout_.WholePaths(plan_)) {
      AddFile(file);
      wholes_.insert(file);
    }
    for (const std::string& file : assetFiles) AddFile(file);
    for (const std::string& folder : FoldersOf(fileOrder_)) folders_.insert(folder);
  }

  void ForEachFile(const std::function<void(const std::string&)>& visit) const override {
    visit(kJobRecordName);
    for (const std::string& file : fileOrder_) visit(file);
    // A layout may give two tiles one name (IIIF 2 sizes a tile by its width alone, and a
    // tile one pixel wide has that width at several levels), or a tile a whole level's
    // name; the name is the first one's.
    for (const TLevelPlan& level : plan_.Levels)
      for (uint32_t row = 0; row < level.Rows; ++row)
        for (uint32_t column = 0; column < level.Columns; ++column)
          for (const std::string& path : layout_.TilePaths(plan_, level, column, row))
            if (wholes_.count(path) == 0 && IsFirstTileOf(path, level.Index, column, row))
              visit(path);
  }

  bool HasFile(const std::string& relative) const override {
    if (relative == kJobRecordName || relative == std::string(kJobRecordName) + kPartSuffix ||
        relative == kJobLockName || relative == kShardSetupLockName || IsShardMarkName(relative) ||
        IsJobStateName(relative) || files_.count(relative) != 0)
      return true;
    return IsTilePath(relative) || IsLeftover(relative);
  }

  // A whole level's picture is made as tiles are, so it is one of them here.
  bool IsTileFile(const std::string& relative) const override {
    if (IsTilePath(relative) || wholes_.count(relative) != 0) return true;
    const auto written = TemporaryOf(relative);
    return written && (IsTilePath(*written) || wholes_.count(*written) != 0);
  }

  bool IsLeftover(const std::string& relative) const override {
    if (relative == std::string(kJobRecordName) + kPartSuffix) return true;
    // A state an earlier build was writing under its name + kPartSuffix.
    const std::string state = std::string(kJobStateSuffix) + kPartSuffix;
    if (relative == std::string(kJobStateName) + kPartSuffix ||
        (IsShardMarkName(relative) && relative.size() > state.size() &&
         relative.compare(relative.size() - state.size(), state.size(), state) == 0))
      return true;
    const auto written = TemporaryOf(relative);
    return written && HasFile(*written);
  }

  bool HasFolder(const std::string& relative) const override {
    if (folders_.count(relative) != 0) return true;
    return AnyTileAt(relative, [&](const std::string& path) { return IsUnder(path, relative); });
  }

 private:
  bool IsTilePath(const std::string& relative) const {
    return AnyTileAt(relative, [&](const std::string& path) { return path == relative; });
  }

  // Whether a path of a tile the layout reads from `relative` passes `match`.
  template <typename Match>
  bool AnyTileAt(const std::string& relative, Match match) const {
    bool found = false;
    layout_.TilesAt(plan_, relative, [&](uint32_t index, uint32_t column, uint32_t row) {
      if (found || index >= plan_.Levels.size()) return;
      const TLevelPlan& level = plan_.Levels[index];
      if (column >= level.Columns || row >= level.Rows) return;
      for (const std::string& path : layout_.TilePaths(plan_, level, column, row))
        if (match(path)) found = true;
    });
    return found;
  }

  // Whether no tile before (index, column, row), level by level and row by row, has the path.
  bool IsFirstTileOf(const std::string& path, uint32_t index, uint32_t column, uint32_t row) const {
    bool earlier = false;
    layout_.TilesAt(plan_, path, [&](uint32_t k, uint32_t x, uint32_t y) {
      if (earlier || k >= plan_.Levels.size() || k > index ||
          (k == index && (y > row || (y == row && x >= column))))
        return;
      const TLevelPlan& level = plan_.Levels[k];
      if (x >= level.Columns || y >= level.Rows) return;
      for (const std::string& other : layout_.TilePaths(plan_, level, x, y))
        if (other == path) earlier = true;
    });
    return !earlier;
  }

  void AddFile(const std::string& file) {
    if (files_.insert(file).second) fileOrder_.push_back(file);
  }

  const TPyramidLayout& layout_;
  TPyramidPlan plan_;
  std::unordered_set<std::string> files_;
  std::vector<std::string> fileOrder_;
  std::unordered_set<std::string> folders_;
  std::unordered_set<std::string> wholes_;
};

}  // namespace

TJobRecord PyramidJobRecord(const TPyramidLayout& layout, const TPyramidPlan& plan,
                            const std::filesystem::path& input, bool keepColours) {
  const TJobSettings settings = layout.FileSettings(plan.Settings);
  TJobRecord record{std::string(layout.Name()), plan.ImageName, plan.Width, plan.Height,
                    plan.TileSize};
  record.Quality = static_cast<uint32_t>(settings.Quality);
  record.Filter = settings.Filter;
  RecordInput(record, input);
  record.Format = settings.Format;
  record.Overlap = static_cast<int32_t>(plan.Overlap);
  record.Chroma = settings.Chroma == TChroma::Full444 ? 444 : 420;
  record.Background = settings.Background;
  record.IiifVersion = static_cast<uint32_t>(settings.IiifVersion);
  record.IiifId = settings.IiifId;
  record.KeepColours = keepColours;
  return record;
}

std::optional<TPyramidPlan> PyramidPlanOf(const TPyramidLayout& layout, const TJobRecord& record) {
  if (record.Layout != layout.Name() || !IsPlainName(record.Image) || record.Width == 0 ||
      record.Height == 0 || record.Quality == 0 || record.Quality > 100 || record.Filter < 0 ||
      record.Filter > 3 || record.Overlap < 0 || record.Chroma == 0 || !record.Background ||
      FindTileFormat(record.Format) == nullptr)
    return std::nullopt;
  TJobSettings settings;
  settings.Layout = record.Layout;
  settings.TileSize = record.TileSize;
  settings.Overlap = record.Overlap;
  settings.Quality = static_cast<int>(record.Quality);
  settings.Filter = record.Filter;
  settings.Chroma = record.Chroma == 444 ? TChroma::Full444 : TChroma::Sub420;
  settings.Format = record.Format;
  settings.Background = *record.Background;
  settings.IiifVersion = static_cast<int>(record.IiifVersion);
  settings.IiifId = record.IiifId;
  // A record holds only what decides the files: one that holds more is not the layout's.
  const TJobSettings own = layout.FileSettings(settings);
  if (own.IiifVersion != settings.IiifVersion || own.IiifId != settings.IiifId) return std::nullopt;
  try {
    TPyramidPlan plan = layout.Plan(record.Width, record.Height, settings);
    if (plan.TileSize != record.TileSize || plan.Overlap != static_cast<uint32_t>(record.Overlap))
      return std::nullopt;
    plan.ImageName = record.Image;
    return plan;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::unique_ptr<TJobFiles> PyramidJobFiles(const TPyramidLayout& layout, const TJobRecord& record,
                                           const std::vector<std::string>& assetFiles) {
  std::optional<TPyramidPlan> plan = PyramidPlanOf(layout, record);
  if (!plan) return nullptr;
  return std::make_unique<TPixelFiles>(layout, std::move(*plan), assetFiles);
}

}  // namespace ardentile
