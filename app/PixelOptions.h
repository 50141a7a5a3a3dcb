#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/JobSettings.h"
#include "layouts/Layout.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace ardentile {

class TNumericEdit;
class TPanelBox;

// What only the layouts built from pixels take, in two panels the window grows by when one of
// them is chosen: "Tiles" for what goes into the tiles and beside them, "Page" for what the
// viewer page shows. The options a layout declares for itself get their controls from those
// declarations, so that a new one is offered with no change here.
class TPixelOptions {
 public:
  // The panels, hidden, as children of the window, the first with its frame at `top`.
  TPixelOptions(QWidget* window, int top);

  // Shows the controls of what the layout takes and hides the others; the height the panels
  // take from `top` down, 0 for a layout built from tile files, which takes none of them.
  int Show(const TLayout& layout);
  // The window's zip choice: a .szi is a zip, and holds no page.
  void ZipChosen(bool zip);
  // The settings as the controls hold them for the layout, the container already chosen; a
  // refusal to show instead, empty when there is none.
  std::string Read(const TLayout& layout, TJobSettings& settings) const;

 private:
  // A row of controls shown together, for the layouts `Shown` says.
  struct TItem {
    std::vector<QWidget*> Parts;
    std::function<bool(const TLayout&)> Shown;
    // Whether it starts a row of its own.
    bool NewRow = false;
  };
  // The control of one option a layout declares: a check box for a flag, a list of its
  // words, a number box, or a line of text.
  struct TOwnControl {
    const TLayout* Layout;
    TLayoutOwnOption Option;
    QWidget* Control = nullptr;
  };

  void CreateTileControls();
  void CreateOwnControls();
  QWidget* OwnControl(const TLayoutOwnOption& option, const QString& name) const;
  void CreateBlankAndFileControls();
  void CreatePageControls();
  // Places the shown items left to right, wrapping; the number of rows taken.
  int Flow(const TLayout& layout);
  // The width a part was made with, before any stretching.
  int NaturalWidth(QWidget* part);
  void Stretch(const std::vector<QWidget*>& line, int room);
  void EnableDependents();
  QLabel* Caption(const QString& text, TPanelBox* panel) const;
  QCheckBox* Check(const char* name, const QString& text, TPanelBox* panel) const;
  std::string ReadOwnOptions(const TLayout& layout, TJobSettings& settings) const;
  void ReadPage(TJobSettings& settings) const;

  int top_;
  // The layout last shown.
  const TLayout* layout_ = nullptr;
  bool zip_ = false;
  TPanelBox* pnlTiles_ = nullptr;
  TPanelBox* pnlPage_ = nullptr;
  std::vector<TItem> items_;
  std::vector<TOwnControl> own_;
  std::map<const QWidget*, int> natural_;
  QComboBox* cbFormat_ = nullptr;
  QCheckBox* chkChroma_ = nullptr;
  QCheckBox* chkSkipBlanks_ = nullptr;
  TNumericEdit* edtThreshold_ = nullptr;
  QCheckBox* chkProperties_ = nullptr;
  QCheckBox* chkSzi_ = nullptr;
  QCheckBox* chkPage_ = nullptr;
  QLineEdit* edtTitle_ = nullptr;
  QLineEdit* edtAttribution_ = nullptr;
};

}  // namespace ardentile
