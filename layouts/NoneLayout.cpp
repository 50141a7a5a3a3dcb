/*
 * Completes a job whose output is the full-resolution PanoJS tiles alone. Folder making and tile
 * naming come from TPanoJSTiles, whose AfterCut returns this layout for each choice but PanoJS;
 * Finish then has nothing to add.
 */
#include "layouts/PanoJSLayout.h"
#include "layouts/TileFileLayouts.h"
#include "source/VorelUtils.h"

namespace ardentile {
namespace {

// The full-resolution tiles of PanoJS alone: no lower levels, no page.
class TNoneLayout final : public TPanoJSTiles {
 public:
  std::string_view Name() const override { return "none"; }
  std::string AssetArchive() const override { return ""; }
  std::string PageName() const override { return ""; }
  std::optional<TLayoutFileRules> FileRules(const TJobRecord& record) const override {
    // These rules carry a level count of 0.
    return NoneFileRules(record);
  }
  std::optional<TViewerLayout> Choice() const override { return TViewerLayout::None; }
  TLayoutLimits Limits() const override { return TileLayoutLimits(Name(), false); }
  std::vector<TLayoutOwnOption> OwnOptions() const override { return {}; }
  TLayoutHelp Help() const override { return {"the full-resolution tiles only", ""}; }
  void Finish(TTileJobState&, TTileLayoutJob&) const override {}
  // The count of tiles written is ignored: the status shows the grid's columns and rows.
  std::string CompletedStatus(const TTileJobState& state, uint64_t) const override {
    return "Tiling completed (X = " + FormatGrouped(state.Columns) +
           " / Y = " + FormatGrouped(state.Rows) + ")";
  }
};

}  // namespace

const TTileFileLayout& NoneLayout() {
  // Built on the first call and kept until the program ends, so references to it stay valid.
  static const TNoneLayout layout;
  return layout;
}

}  // namespace ardentile
