#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layouts/JobFiles.h"

namespace ardentile {

// The window's viewer choice: the layouts it offers, in the order of its list.
enum class TViewerLayout { PanoJS, Zoomify, DeepZoom, None };

// How a layout's levels are made: from the JPEG tiles of the level above (the window's
// layouts), or from the pixels of the level above (the command line's pixel pipeline).
enum class TLayoutPipeline { Tiles, Pixels };

// What every layout tells the job and the output folder's bookkeeping. One file per layout,
// one line in Layouts().
class TLayout {
 public:
  virtual ~TLayout() = default;
  // Its name on the command line and in the job record.
  virtual std::string_view Name() const = 0;
  virtual TLayoutPipeline Pipeline() const = 0;
  // The viewer asset archive unpacked into the output; empty for none.
  virtual std::string AssetArchive() const = 0;
  // The page View opens, relative to the output; empty for the folder itself.
  virtual std::string PageName() const = 0;
  // The files a job of that record leaves; nothing when the layout keeps no record.
  virtual std::optional<TLayoutFileRules> FileRules(const TJobRecord&) const {
    return std::nullopt;
  }
  // The files a job of that record leaves, assetFiles those of its viewer archive; nothing
  // when the record is not one a job of the layout writes. By the FileRules unless the
  // layout works them out itself.
  virtual std::unique_ptr<TJobFiles> JobFiles(const TJobRecord& record,
                                              const std::vector<std::string>& assetFiles) const;
};

// Every layout: the window's four first, then the command line's.
const std::vector<const TLayout*>& Layouts();
// nullptr for a name no layout has (names compare exactly).
const TLayout* FindLayout(std::string_view name);

}  // namespace ardentile
