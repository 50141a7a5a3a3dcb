#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/JobSettings.h"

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
  // Where the image's top left lies in the full-resolution level. Both are 0 unless the
  // layout places the image on a larger canvas (google's --centre): then Levels are the
  // canvas's, whose pixels around the image are the background, and only the tiles that
  // touch the image are files (TouchesImage).
  uint32_t ImageX = 0;
  uint32_t ImageY = 0;
  // The levels of a lower index, the largest, are made for the levels below them but
  // written nowhere (a zoom range that stops short of the full resolution).
  uint32_t WrittenFrom = 0;
  // A level of several tiles that is also cut whole, as one picture (see WholePaths).
  std::optional<uint32_t> WholeLevel;
};

// Tile (column, row) of a level: TileSize apart, widened by the overlap towards every
// neighbour, cropped to the level.
TTileBox TileBox(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t column, uint32_t row);

// The index of the level the layout numbers `number`, if the plan has it.
std::optional<uint32_t> IndexOfNumber(const TPyramidPlan& plan, uint32_t number);

// Whether tile (column, row) of the level holds any of the image's pixels.
bool TouchesImage(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t column, uint32_t row);

// How many tiles of rows firstRow .. endRow-1 of the level are files: none of a level
// written nowhere, else those that hold any of the image's pixels (every tile of those rows
// unless the image lies on a canvas).
uint64_t WrittenTiles(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t firstRow,
                      uint32_t endRow);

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

}  // namespace ardentile
