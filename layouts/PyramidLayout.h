#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/JobSettings.h"
#include "layouts/Layout.h"
#include "layouts/OutputSink.h"

namespace ardentile {

// One level of a pyramid: index 0 is full resolution, each next one half the size, rounding
// up, with its pixel grid centred on the one above.
struct TLevelPlan {
  uint32_t Index = 0;
  // The layout's own name for the level (Deep Zoom level, XYZ zoom, IIIF scale exponent).
  int Number = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Columns = 0;
  uint32_t Rows = 0;
};

// The pixels of one tile, in level pixels, before any padding.
struct TTileBox {
  uint32_t X = 0;
  uint32_t Y = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
};

// What a layout makes of one image: its levels and how every tile is cut.
struct TPyramidPlan {
  TJobSettings Settings;  // with the layout's defaults filled in
  std::string ImageName;  // the input file's name without folder and extension
  std::string Extension;  // of the tile files, without the dot
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t TileSize = 0;  // the step between tiles, both ways
  uint32_t Overlap = 0;   // pixels a tile reaches into each neighbour it has
  bool Padded = false;    // edge tiles filled out to TileSize square
  std::vector<TLevelPlan> Levels;
  // A level of several tiles that is also cut whole, as one picture (see WholePaths).
  std::optional<uint32_t> WholeLevel;
};

// Tile (column, row) of a level: TileSize apart, widened by the overlap towards every
// neighbour, cropped to the level.
TTileBox TileBox(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t column, uint32_t row);

// Levels 0 .. count-1 of an image, each cut into tiles of the given size.
std::vector<TLevelPlan> HalvingPlan(uint32_t width, uint32_t height, uint32_t count,
                                    uint32_t tileSize);

// The smallest m with 2^m >= n (0 for n <= 1).
uint32_t CeilLog2(uint64_t n);

// Takes the decimal number at the start of text off it, with the `stop` that ends it unless
// it runs to the end; false when text does not start so.
bool TakeNumber(std::string_view& text, char stop, uint32_t& value);

// A tile by the index of its level, its column and its row.
using TTileVisit = std::function<void(uint32_t index, uint32_t column, uint32_t row)>;

// What every layout built from pixels takes.
constexpr uint32_t kPixelLayoutOptions =
    OptionBits({TLayoutOption::Overlap, TLayoutOption::Format, TLayoutOption::Chroma,
                TLayoutOption::Container});

// A layout built from pixels: names, levels, files. One file per layout, listed in Layouts().
class TPyramidLayout : public TLayout {
 public:
  TLevelOrigin LevelOrigin() const override { return TLevelOrigin::Pixels; }
  // The levels of an image and how they are cut, defaults filled in. Throws
  // std::invalid_argument for a tile size or overlap outside the limits.
  virtual TPyramidPlan Plan(uint32_t width, uint32_t height, const TJobSettings& settings) const;
  // Where a tile goes; more than one path when the same picture answers several requests.
  virtual std::vector<std::string> TilePaths(const TPyramidPlan& plan, const TLevelPlan& level,
                                             uint32_t column, uint32_t row) const = 0;
  // Where the picture of the plan's whole level goes, first path first.
  virtual std::vector<std::string> WholePaths(const TPyramidPlan&) const { return {}; }
  // The tiles whose files may be `path` or lie under it when it is a folder, by the layout's
  // names read back: a few, whatever the size of the pyramid, among them every tile that
  // is. Tiles beyond the pyramid may come too: the caller checks against TilePaths.
  virtual void TilesAt(const TPyramidPlan& plan, std::string_view path,
                       const TTileVisit& visit) const = 0;
  // The descriptor and the viewer data, written once every tile is.
  virtual void Finish(const TPyramidPlan& plan, TOutputSink& sink) const = 0;
  // The settings with those that change none of its files cleared, so that the record of a
  // job holds what decides its files and nothing else.
  virtual TJobSettings FileSettings(TJobSettings settings) const;
  // Its files worked out from the plan the record describes.
  std::optional<TJobTiles> FileTiles(const TJobRecord& record) const override;

 protected:
  // Number of levels for an image, full resolution included.
  virtual uint32_t LevelCount(uint32_t width, uint32_t height, uint32_t tileSize) const = 0;
  // The layout's name for level `index` of `count`.
  virtual int LevelNumber(uint32_t index, uint32_t count) const = 0;
  virtual bool Padded() const { return false; }
};

// The layouts built from pixels, in the order the help lists them.
const std::vector<const TPyramidLayout*>& PyramidLayouts();
// nullptr for a name no layout has (names compare without case).
const TPyramidLayout* FindPyramidLayout(std::string_view name);

}  // namespace ardentile
