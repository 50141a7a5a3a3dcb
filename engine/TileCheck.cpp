/*
 * Judges whether a tile file seems complete by handing its contents to the check of its format.
 * Both public functions open the file, by plain path or through a store, and share LooksWhole for
 * the rest.
 */
#include "engine/TileCheck.h"

#include <unistd.h>

#include "engine/JobState.h"
#include "raster/TileFormat.h"

namespace ardentile {
namespace {

// No tile of any format is shorter: a file this short is a cut one.
constexpr uint64_t kShortest = 24;

// Borrows the open file, which must outlive the view. A range past the end or a short read gives
// false, never partial success.
class TOpenFileView final : public TFileView {
 public:
  explicit TOpenFileView(TRegularFile& file) : file_(file) {}
  uint64_t Size() const override { return file_.Size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) const override {
    return offset + out.size() <= file_.Size() &&
           ::pread(file_.Fd(), out.data(), out.size(), static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(out.size());
  }

 private:
  TRegularFile& file_;
};

bool LooksWhole(TRegularFile& file, std::string_view formatName) {
  const TTileFormat* format = FindTileFormat(formatName);
  // An unknown format name counts as not whole, as does a file of 23 bytes; one of 24 goes on to
  // the format's check.
  if (format == nullptr || !file.IsOpen() || file.Size() < kShortest) return false;
  return format->LooksWhole(TOpenFileView(file));
}

}  // namespace

bool LooksLikeWholeTile(const std::string& path, std::string_view format) {
  TRegularFile file(path);
  return LooksWhole(file, format);
}

bool LooksLikeWholeTile(const TOutputStore& store, const std::string& path,
                        std::string_view format) {
  TRegularFile file(store, path);
  return LooksWhole(file, format);
}

}  // namespace ardentile
