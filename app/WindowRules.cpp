#include "app/WindowRules.h"

#include <cctype>
#include <filesystem>

#include "layouts/JobFiles.h"
#include "layouts/Layout.h"
#include "source/InputReader.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// Every extension a reader names, lower case, in the readers' order.
std::string ReadablePatterns() {
  std::string patterns;
  for (const TInputReader* reader : InputReaders())
    for (const std::string_view extension : reader->Extensions()) {
      if (!patterns.empty()) patterns += ';';
      patterns += '*';
      for (const char c : extension)
        patterns += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  return patterns;
}

}  // namespace

const std::vector<TFileFilter>& InputFileFilters() {
  static const std::vector<TFileFilter> filters = [] {
    const std::string readable = ReadablePatterns();
    return std::vector<TFileFilter>{
        {"All images (" + readable + ")", readable},
        {"All supported file types (*.raw;*.kro;*.tif;*.tiff)", "*.raw;*.kro;*.tif;*.tiff"},
        {"Raw (*.raw)", "*.raw"},
        {"Kolor Raw (*.kro)", "*.kro"},
        {"Tiff (*.tif,*.tiff)", "*.tif;*.tiff"},
        // Files are read by their content, whatever they are named.
        {"All files (*)", "*"},
    };
  }();
  return filters;
}

int ShownBits(const TVorel& vorel) {
  return vorel.Decoded ? vorel.Decoded->StoredBits() : vorel.BitsPerSample;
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

// The box holds, written plainly (no sign, blank or leading zero), a size one of the window's
// layouts takes.
bool IsAcceptedTileSize(const std::string& text) {
  uint32_t size = 0;
  if (!ParseDecimal(text, size) || std::to_string(size) != text) return false;
  for (const TLayout* layout : Layouts())
    if (layout->Choice() && layout->Limits().TakesTileSize(size)) return true;
  return false;
}

std::string ContinueQuestion(const TStoppedJob& stopped) {
  const uint64_t percent = stopped.Tiles == 0 ? 0 : stopped.TilesWritten * 100 / stopped.Tiles;
  return "The output folder holds this job, stopped with " +
         FormatGrouped(static_cast<int64_t>(stopped.TilesWritten)) + " of " +
         FormatGrouped(static_cast<int64_t>(stopped.Tiles)) + " tiles written (" +
         std::to_string(percent) + " %). Continue it, or start over?";
}

int AboutLeft(int windowLeft, int windowWidth, int boxWidth) {
  // C++ integer division truncates toward zero, as the placement rule wants.
  return windowLeft + (windowWidth - boxWidth) / 2;
}

}  // namespace ardentile
