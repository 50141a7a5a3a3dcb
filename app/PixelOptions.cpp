/*
 * Shows and reads the options of the layouts built from pixels, in a Tiles and a Page panel. The
 * constructor makes the controls once and lists those of the Tiles panel in items_, each entry
 * with a test for the layouts it belongs to. Show flows the entries that pass into rows and
 * returns the height used, and EnableDependents greys controls whose value would not count at
 * present. Read later writes the values into the job's settings and returns a refusal text, empty
 * when all is accepted. Hidden and greyed controls keep their values, so reading has to test the
 * layout and the states again.
 */
#include "app/PixelOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "app/Widgets.h"
#include "layouts/SziSink.h"
#include "raster/TileFormat.h"

namespace ardentile {

namespace {

// Rows in the panels' frame coordinates: a control of 21 pixels every 26.
constexpr int kRowTop = 14;
constexpr int kRowStep = 26;
constexpr int kEdge = 4;
constexpr int kPanelLeft = 8;
constexpr int kPanelWidth = 529;
constexpr int kItemGap = 10;
constexpr int kPartGap = 2;
// Below a panel's frame, the next one's title needs this much before its frame.
constexpr int kPanelGap = 3;
// One row, by the sum Show uses for the Tiles panel: 21 + 26 * 1 = 47.
constexpr int kPageHeight = 47;
// Room a check box's indicator and a drop-down's arrow take beside their text.
constexpr int kIndicatorRoom = 22;
constexpr int kArrowRoom = 28;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

template <typename T>
T* Named(T* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

int TextWidth(const QWidget* widget, const QString& text) {
  return widget->fontMetrics().horizontalAdvance(text);
}

// As the option names itself, else "depth" gives "Depth", "min-zoom" "Min zoom".
QString OptionCaption(const TLayoutOwnOption& option) {
  if (!option.Caption.empty()) return Q(option.Caption);
  QString caption = Q(option.Name).replace('-', ' ');
  if (!caption.isEmpty()) caption[0] = caption[0].toUpper();
  return caption;
}

QString Sentence(const std::string& help) {
  QString text = Q(help);
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

bool IsCheckBox(const QWidget* widget) {
  return qobject_cast<const QCheckBox*>(widget) != nullptr;
}

}  // namespace

// The order of these calls is the order on screen, as Flow follows items_. Both panels start at
// the same place and get their real frames from Show.
TPixelOptions::TPixelOptions(QWidget* window, int top) : top_(top) {
  pnlTiles_ =
      Named(new TPanelBox("Tiles", QRect(kPanelLeft, top, kPanelWidth, 47), window), "pnlTiles");
  pnlPage_ = Named(new TPanelBox("Page", QRect(kPanelLeft, top, kPanelWidth, kPageHeight), window),
                   "pnlPage");
  CreateTileControls();
  CreateOwnControls();
  CreateBlankAndFileControls();
  CreatePageControls();
  pnlTiles_->hide();
  pnlPage_->hide();
}

QLabel* TPixelOptions::Caption(const QString& text, TPanelBox* panel) const {
  auto* label = new QLabel(text, panel);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->resize(TextWidth(label, text) + 2, 21);
  return label;
}

QCheckBox* TPixelOptions::Check(const char* name, const QString& text, TPanelBox* panel) const {
  auto* box = Named(new QCheckBox(text, panel), name);
  // The window reserves 20 pixels for the indicator when it fits texts to their buttons, so the 22
  // here leave the text room at its full size.
  box->resize(TextWidth(box, text) + kIndicatorRoom, 17);
  return box;
}

// What the tiles are: the options of TLayoutLimits, first.
void TPixelOptions::CreateTileControls() {
  cbFormat_ = Named(new QComboBox(pnlTiles_), "cbFormat");
  // The list shows the title and carries the name as data; EnableDependents and Read go by the
  // name.
  for (const TTileFormat* format : TileFormats())
    cbFormat_->addItem(Q(std::string(format->Title())), Q(std::string(format->Name())));
  cbFormat_->resize(62, 21);
  chkChroma_ = Check("chkChroma", "4:4:4", pnlTiles_);
  chkChroma_->setToolTip("Full colour detail in JPEG tiles instead of 4:2:0");
  const auto takes = [](TLayoutOption option) {
    return [option](const TLayout& layout) { return layout.Limits().Takes(option); };
  };
  items_.push_back({{Caption("Format :", pnlTiles_), cbFormat_}, takes(TLayoutOption::Format)});
  items_.push_back({{chkChroma_}, takes(TLayoutOption::Chroma)});
  // Connected after the list is filled: the first entry added changes the current index, which
  // would run EnableDependents before the controls it touches exist.
  QObject::connect(cbFormat_, &QComboBox::currentIndexChanged, pnlTiles_,
                   [this] { EnableDependents(); });
}

// Each option a layout declares, with its default; shown with that layout alone, as another
// may take other values.
void TPixelOptions::CreateOwnControls() {
  for (const TPixelLayout* layout : PixelLayouts())
    for (TLayoutOwnOption& option : layout->OwnOptions()) {
      // With the layout's name in front, two layouts that share an option name still get different
      // object names.
      QWidget* control = OwnControl(option, Q(std::string(layout->Name()) + "-" + option.Name));
      control->setToolTip(Sentence(option.Help));
      TItem item{{control}, [layout](const TLayout& chosen) { return &chosen == layout; }};
      if (!option.Flag())
        item.Parts.insert(item.Parts.begin(), Caption(OptionCaption(option) + " :", pnlTiles_));
      items_.push_back(std::move(item));
      // The option is moved away last, since the control, tool tip and caption are made from it.
      own_.push_back({layout, std::move(option), control});
    }
}

// ReadOwnOptions finds out how to read a value from the control's type, so a new kind of control
// needs a branch there too. Text is built after the switch.
QWidget* TPixelOptions::OwnControl(const TLayoutOwnOption& option, const QString& name) const {
  switch (option.Kind) {
    case TOwnOptionKind::Flag:
      return Check(qPrintable(name), OptionCaption(option), pnlTiles_);
    case TOwnOptionKind::Word: {
      // Each word shown as the help notes it ("3.0" for "3"), when it does.
      auto* list = Named(new QComboBox(pnlTiles_), name);
      int width = 0;
      for (std::size_t i = 0; i < option.Values.size(); ++i) {
        const bool noted = i < option.ValueNotes.size() && !option.ValueNotes[i].empty();
        const QString shown = Q(noted ? option.ValueNotes[i] : option.Values[i]);
        // The note is for the eye; the plain value travels as data and is what the job gets.
        list->addItem(shown, Q(option.Values[i]));
        width = std::max(width, TextWidth(list, shown));
      }
      list->setCurrentIndex(list->findData(Q(option.Default)));
      list->resize(width + kArrowRoom, 21);
      return list;
    }
    case TOwnOptionKind::Number: {
      auto* box = Named(new TNumericEdit(static_cast<int>(option.Least),
                                         static_cast<int>(option.Most), pnlTiles_),
                        name);
      // As many digits as the largest value has: a Most of 22 allows two.
      box->SetMaxDigits(static_cast<int>(std::to_string(option.Most).size()));
      box->SetEditText(Q(option.Default));
      box->resize(TextWidth(box, Q(std::to_string(option.Most))) + kArrowRoom, 21);
      return box;
    }
    case TOwnOptionKind::Text:
      break;
  }
  auto* line = Named(new QLineEdit(Q(option.Default), pnlTiles_), name);
  line->setPlaceholderText(Q(option.ValueName));
  line->resize(std::max(120, TextWidth(line, Q(option.ValueName)) + 16), 21);
  return line;
}

// What every layout built from pixels takes besides, in a row of its own.
void TPixelOptions::CreateBlankAndFileControls() {
  chkSkipBlanks_ = Check("chkSkipBlanks", "Skip blank tiles", pnlTiles_);
  chkSkipBlanks_->setToolTip(
      "Leave out the tiles whose pixels all lie within the threshold of the background, or are "
      "transparent: this program's pages draw the background there, other viewers show a gap");
  edtThreshold_ = Named(new TNumericEdit(0, 255, pnlTiles_), "edtThreshold");
  edtThreshold_->SetMaxDigits(3);
  edtThreshold_->setValue(5);
  edtThreshold_->setToolTip("How far from the background a blank tile's pixels may lie (0 to 255)");
  edtThreshold_->resize(40, 21);
  chkProperties_ = Check("chkProperties", "Properties file", pnlTiles_);
  chkProperties_->setToolTip(
      "The input's size, format, bits, colour profile, orientation and metadata in "
      "NAME.properties.json beside the descriptor");
  chkSzi_ = Check("chkSzi", "Zip as .szi", pnlTiles_);
  chkSzi_->setToolTip(
      "The zip as a .szi, holding the Deep Zoom image alone, as slide servers read it");
  const auto always = [](const TLayout&) { return true; };
  // The last field is NewRow: these controls begin a row even if the one above has room.
  items_.push_back({{chkSkipBlanks_, edtThreshold_}, always, true});
  items_.push_back({{chkProperties_}, always});
  items_.push_back({{chkSzi_}, [](const TLayout& layout) { return layout.Name() == kSziLayout; }});
  for (QCheckBox* box : {chkSkipBlanks_, chkSzi_})
    QObject::connect(box, &QCheckBox::toggled, pnlTiles_, [this] { EnableDependents(); });
}

void TPixelOptions::CreatePageControls() {
  chkPage_ = Check("chkPage", "Viewer page", pnlPage_);
  chkPage_->setChecked(true);
  chkPage_->setToolTip("Without it, the tiles and descriptors alone, for a viewer of your own");
  pnlPage_->Place(chkPage_, kEdge, kRowTop + 2, chkPage_->width(), 17);
  edtTitle_ = Named(new QLineEdit(pnlPage_), "edtTitle");
  edtTitle_->setPlaceholderText("The image's name");
  edtTitle_->setToolTip("The page's title, instead of the image's name and size");
  edtAttribution_ = Named(new QLineEdit(pnlPage_), "edtAttribution");
  edtAttribution_->setToolTip("A line of credit or copyright shown below the image");
  int left = kEdge + chkPage_->width() + kItemGap;
  // Each caption and its box share half of what the check box leaves. With a check box 90 wide,
  // left is 104 and each half (525 - 104) / 2 = 210, so the second ends at 524, inside the edge.
  // The title box gives up 10 more as the gap between the halves.
  const int edit = (kPanelWidth - kEdge - left) / 2;
  for (const auto& [caption, box] :
       {std::pair{"Title :", edtTitle_}, std::pair{"Attribution :", edtAttribution_}}) {
    QLabel* label = Caption(caption, pnlPage_);
    pnlPage_->Place(label, left, kRowTop, label->width(), 21);
    const int width = edit - label->width() - kPartGap - (box == edtTitle_ ? kItemGap : 0);
    pnlPage_->Place(box, left + label->width() + kPartGap, kRowTop, width, 21);
    left += edit;
  }
  QObject::connect(chkPage_, &QCheckBox::toggled, pnlPage_, [this] { EnableDependents(); });
}

// Places the layout's items from left to right and returns the number of rows, at least 1. An
// item's parts stay together, since their whole width is measured before the first is placed.
int TPixelOptions::Flow(const TLayout& layout) {
  std::vector<QWidget*> line;  // the parts placed in the current row
  int left = kEdge;
  int row = 0;
  for (const TItem& item : items_) {
    const bool shown = item.Shown(layout);
    for (QWidget* part : item.Parts) part->setVisible(shown);
    if (!shown) continue;
    // Starting at minus one gap makes the sum hold gaps between the parts alone: a caption of 50
    // and a list of 62 give 50 + 2 + 62 = 114.
    int width = -kPartGap;
    for (QWidget* part : item.Parts) width += NaturalWidth(part) + kPartGap;
    // At kEdge the row is still empty, so nothing wraps: an item too wide for the panel stays
    // there instead of leaving a blank row above it.
    if (left > kEdge && (item.NewRow || left + width > kPanelWidth - kEdge)) {
      // The gap already added after the last item is free room as well, so it is taken off again.
      Stretch(line, kPanelWidth - kEdge - (left - kItemGap));
      line.clear();
      ++row;
      left = kEdge;
    }
    const int top = kRowTop + row * kRowStep;
    for (QWidget* part : item.Parts) {
      const bool check = IsCheckBox(part);
      pnlTiles_->Place(part, left, check ? top + 2 : top, NaturalWidth(part), check ? 17 : 21);
      left += part->width() + kPartGap;
      line.push_back(part);
    }
    // The loop has left 2 pixels after the last part; 8 more make the gap of 10.
    left += kItemGap - kPartGap;
  }
  Stretch(line, kPanelWidth - kEdge - (left - kItemGap));
  return row + 1;
}

int TPixelOptions::NaturalWidth(QWidget* part) {
  // Remembers the width a part had when first asked. Stretch widens text lines, and without this
  // record each new Flow would start from the stretched width: a line of 120 grown to 240 is laid
  // out as 120 again.
  return natural_.try_emplace(part, part->width()).first->second;
}

// An address or a name typed is easier to read whole: the room a row leaves goes to its last
// line of text, within reason, and what follows it moves along.
void TPixelOptions::Stretch(const std::vector<QWidget*>& line, int room) {
  constexpr int kMostStretch = 120;
  // Searched from the end to find the last text line. The base of a reverse iterator is the
  // element after it, so the loop below begins with the part that follows the text.
  const auto text = std::find_if(line.rbegin(), line.rend(), [](const QWidget* part) {
    return qobject_cast<const QLineEdit*>(part) != nullptr;
  });
  if (text == line.rend() || room <= 0) return;
  // With 300 pixels free the text grows by 120, and the parts after it move by the same 120.
  const int more = std::min(room, kMostStretch);
  (*text)->resize((*text)->width() + more, (*text)->height());
  for (auto after = text.base(); after != line.end(); ++after)
    (*after)->move((*after)->x() + more, (*after)->y());
}

// Returns the height from top_ to the end of the Page panel, or 0 with both panels hidden. Two
// rows make the Tiles panel 21 + 52 = 73 high; with the gap of 3 and the Page panel's 47 that is
// 123. layout_ must be set before EnableDependents, which reads it.
int TPixelOptions::Show(const TLayout& layout) {
  layout_ = &layout;
  const bool pixels = layout.LevelOrigin() == TLevelOrigin::Pixels;
  pnlTiles_->setVisible(pixels);
  pnlPage_->setVisible(pixels);
  if (!pixels) return 0;
  const int tiles = 21 + kRowStep * Flow(layout);
  pnlTiles_->SetFrame(QRect(kPanelLeft, top_, kPanelWidth, tiles));
  const int pageTop = top_ + tiles + kPanelGap;
  pnlPage_->SetFrame(QRect(kPanelLeft, pageTop, kPanelWidth, kPageHeight));
  EnableDependents();
  return pageTop + kPageHeight - top_;
}

void TPixelOptions::ZipChosen(bool zip) {
  // Remembered under every layout, so the state is right when a layout with these panels is shown
  // later.
  zip_ = zip;
  EnableDependents();
}

// Works out each state afresh from the controls, zip_ and layout_, so it can follow a change in
// any of them, in any order.
void TPixelOptions::EnableDependents() {
  const TTileFormat* format = FindTileFormat(cbFormat_->currentData().toString().toStdString());
  chkChroma_->setEnabled(format != nullptr && format->TakesChroma());
  edtThreshold_->setEnabled(chkSkipBlanks_->isChecked());
  chkSzi_->setEnabled(zip_);
  // The .szi box can stay checked while hidden or greyed, so it counts only together with the zip
  // choice and its layout. Such a zip takes no page, hence the greyed page controls.
  const bool szi =
      zip_ && chkSzi_->isChecked() && layout_ != nullptr && layout_->Name() == kSziLayout;
  chkPage_->setEnabled(!szi);
  const bool page = chkPage_->isChecked() && !szi;
  edtTitle_->setEnabled(page);
  edtAttribution_->setEnabled(page);
}

// The caller sets the container first, as Zip may become Szi here. On a refusal the settings are
// already partly filled, and btnTileClick drops them.
std::string TPixelOptions::Read(const TLayout& layout, TJobSettings& settings) const {
  const TLayoutLimits limits = layout.Limits();
  if (limits.Takes(TLayoutOption::Format))
    settings.Format = cbFormat_->currentData().toString().toStdString();
  if (limits.Takes(TLayoutOption::Chroma) && chkChroma_->isEnabled() && chkChroma_->isChecked())
    settings.Chroma = TChroma::Full444;
  if (const std::string refusal = ReadOwnOptions(layout, settings); !refusal.empty())
    return refusal;
  if (chkSkipBlanks_->isChecked()) {
    edtThreshold_->interpretText();
    settings.SkipBlanks = edtThreshold_->value();
  }
  settings.WritesProperties = chkProperties_->isChecked();
  if (settings.Container == TContainer::Zip && layout.Name() == kSziLayout && chkSzi_->isChecked())
    settings.Container = TContainer::Szi;
  // For an .szi the page fields keep the values they came with, whatever the page controls hold.
  if (settings.Container != TContainer::Szi) ReadPage(settings);
  return {};
}

// Only a value other than the default goes in, as the command line puts it; a text in its
// usual form, as the option's check gives it.
std::string TPixelOptions::ReadOwnOptions(const TLayout& layout, TJobSettings& settings) const {
  for (const TOwnControl& own : own_) {
    if (own.Layout != &layout) continue;
    const TLayoutOwnOption& option = own.Option;
    std::string value;
    if (auto* flag = qobject_cast<QCheckBox*>(own.Control)) {
      // An unchecked flag is left out; a checked one is passed as "1".
      if (!flag->isChecked()) continue;
      value = std::string(1, '1');
    } else if (auto* list = qobject_cast<QComboBox*>(own.Control)) {
      value = list->currentData().toString().toStdString();
    } else if (auto* box = qobject_cast<TNumericEdit*>(own.Control)) {
      box->interpretText();
      value = std::to_string(box->value());
    } else if (auto* line = qobject_cast<QLineEdit*>(own.Control)) {
      value = line->text().trimmed().toStdString();
      // A text line left empty or blank counts as not given, so it is neither checked nor passed
      // on.
      if (value.empty()) continue;
      if (option.Check != nullptr)
        if (const std::string expected = option.Check(value); !expected.empty())
          return OptionCaption(option).toStdString() + ": " + expected;
    }
    // Compared after the check, so the default is measured against the value as the check leaves
    // it.
    if (value != option.Default) settings.LayoutValues[option.Name] = value;
  }
  return {};
}

void TPixelOptions::ReadPage(TJobSettings& settings) const {
  settings.WritesPage = chkPage_->isChecked();
  // Without a page, a title or attribution still standing in the greyed boxes does not reach the
  // job.
  if (!settings.WritesPage) return;
  settings.Title = edtTitle_->text().trimmed().toStdString();
  settings.Attribution = edtAttribution_->text().trimmed().toStdString();
}

}  // namespace ardentile
