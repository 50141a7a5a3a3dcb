#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "layouts/Layout.h"
#include "layouts/LevelCount.h"
#include "layouts/OutputSink.h"
#include "layouts/OutputStore.h"
#include "layouts/ViewerAssets.h"

namespace ardentile {

// Path without extension of tile (x, y) of level s; create makes its folder when missing.
using TLevelNamer = std::function<std::string(uint32_t s, uint32_t x, uint32_t y)>;

// What a tile-built job knows of its image and output while a layout names and ends it.
struct TTileJobState {
  std::string OutputDir;  // ends in the separator
  std::string ImageName;  // the input file's name without folder and extension
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t TileWidth = 0;
  uint32_t TileHeight = 0;
  uint32_t Columns = 0;  // of the full-resolution level
  uint32_t Rows = 0;
  uint16_t LevelCount = 0;
  TLevelTable LevelTable{};
  // Set by the layout's Prepare: what its tile names start with.
  std::string TilePrefix;
  // Where the job's tree is made (OutputDir's top), once the job has claimed it.
  TOutputStore* Store = nullptr;
};

// Makes the folder of the job's tree (relative to OutputDir), in its plan step; nothing
// without a store.
void MakeJobFolder(const TTileJobState& state, const std::string& folder);

// What a layout's end step asks of the job that cut its full-resolution tiles.
class TTileLayoutJob {
 public:
  virtual ~TTileLayoutJob() = default;
  virtual void SetStatus(const std::string& text) = 0;
  virtual bool Stopped() const = 0;
  // Makes every lower level by merging and halving four tiles of the level above. Levels
  // count down from the state's level count to 0 unless full resolution is level 0.
  virtual void BuildLevels(bool fullResolutionIsZero, const TLevelNamer& name) = 0;
  // Whether this run makes the lower levels only: a shard leaves the rest to the merge.
  virtual bool LevelsOnly() const { return false; }
  // Unpacks the layout's viewer asset archive into the output, each file passing `edit` on
  // its way. Throws on failure.
  virtual void UnpackAssets(const TAssetEdit& edit = {}) = 0;
  // Where every file of the job goes: full paths under the state's output folder.
  virtual TOutputSink& Sink() = 0;
};

// The layouts built from tile files: the window's four.
const TTileFileLayout& PanoJSLayout();
const TTileFileLayout& ZoomifyLayout();
const TTileFileLayout& DeepZoomLayout();
const TTileFileLayout& NoneLayout();

// The limits the window's layouts share: the tile-size box's sizes, or 256 whatever it
// holds; JPEG tiles of a quality from 5, named by the layout in its note on the options it
// leaves aside.
TLayoutLimits TileLayoutLimits(std::string_view name, bool fixedSize);

}  // namespace ardentile
