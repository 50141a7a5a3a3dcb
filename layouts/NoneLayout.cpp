#include "layouts/PanoJSLayout.h"
#include "layouts/TileLayout.h"
#include "source/VorelUtils.h"

namespace ardentile {
namespace {

// The full-resolution tiles of PanoJS alone: no lower levels, no page.
class TNoneLayout final : public TTileLayout {
 public:
  std::string_view Name() const override { return "none"; }
  std::string AssetArchive() const override { return ""; }
  std::string PageName() const override { return ""; }
  std::optional<TLayoutFileRules> FileRules(const TJobRecord& record) const override {
    return NoneFileRules(record);
  }
  TViewerLayout Choice() const override { return TViewerLayout::None; }
  void CountLevels(TTileJobState& state) const override { PanoJSLevels(state); }
  void Prepare(TTileJobState& state) const override { PreparePanoJSTiles(state); }
  std::string TileName(const TTileJobState& state, uint32_t column, uint32_t row) const override {
    return PanoJSLevelZeroName(state, column, row);
  }
  const TTileLayout& AfterCut(TViewerLayout choice) const override {
    return choice == TViewerLayout::PanoJS ? PanoJSLayout() : NoneLayout();
  }
  void Finish(TTileJobState&, TTileLayoutJob&) const override {}
  std::string CompletedStatus(const TTileJobState& state, uint64_t) const override {
    return "Tiling completed (X = " + FormatGrouped(state.Columns) +
           " / Y = " + FormatGrouped(state.Rows) + ")";
  }
};

}  // namespace

const TTileLayout& NoneLayout() {
  static const TNoneLayout layout;
  return layout;
}

}  // namespace ardentile
