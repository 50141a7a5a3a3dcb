#include "app/WindowRules.h"

#include <filesystem>

namespace ardentile {

namespace {
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
}

const std::vector<TFileFilter>& InputFileFilters() {
  static const std::vector<TFileFilter> filters = {
      {"All supported file types (*.raw;*.kro;*.tif;*.tiff)", "*.raw;*.kro;*.tif;*.tiff"},
      {"Raw (*.raw)", "*.raw"},
      {"Kolor Raw (*.kro)", "*.kro"},
      {"Tiff (*.tif,*.tiff)", "*.tif;*.tiff"},
  };
  return filters;
}

std::string FolderText(const std::string& folder) {
  if (folder.empty() || folder.back() == kSeparator) return folder;
  return folder + kSeparator;
}

std::string FolderOfFile(const std::string& path) {
  return FolderText(std::filesystem::path(path).parent_path().string());
}

std::string FileNameOnly(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

bool IsAcceptedTileSize(const std::string& text) {
  return text == "128" || text == "256" || text == "512" || text == "1024";
}

std::string ViewerLayoutName(TViewerLayout choice) {
  switch (choice) {
    case TViewerLayout::PanoJS:
      return "panojs";
    case TViewerLayout::Zoomify:
      return "zoomify";
    case TViewerLayout::DeepZoom:
      return "deepzoom";
    case TViewerLayout::None:
      break;
  }
  return "none";
}

std::string ViewPageName(TViewerLayout choice) {
  const TLayout* layout = FindLayout(ViewerLayoutName(choice));
  return layout != nullptr ? layout->PageName() : std::string();
}

int AboutLeft(int windowLeft, int windowWidth, int boxWidth) {
  // C++ integer division truncates toward zero, as the placement rule wants.
  return windowLeft + (windowWidth - boxWidth) / 2;
}

}  // namespace ardentile
