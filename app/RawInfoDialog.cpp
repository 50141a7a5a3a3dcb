/*
 * Asks for the width, height and bit depth of a raw file in a modal box. The values live in
 * model_: edits in the controls are passed to it, and ShowModel then writes its state back into
 * them. showing_ is set during that write, so the change signals it causes do not reach the model
 * again. AskRawInfo ties this together: it prepares the model, runs the box and reads the answer
 * from the model.
 */
#include "app/RawInfoDialog.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace ardentile {

namespace {

constexpr int kClientWidth = 185;
constexpr int kClientHeight = 168;
constexpr int kPictureSize = 16;

// Looks at the key code alone, without modifiers, so Ctrl with C is classed as Other just like C
// by itself.
TRawKey KeyOf(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return TRawKey::Digit;  // keypad digits too
  switch (key) {
    case Qt::Key_Backspace:
      return TRawKey::Backspace;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:  // Tab with Shift: Shift is not looked at
      return TRawKey::Tab;
    case Qt::Key_End:
      return TRawKey::End;
    case Qt::Key_Home:
      return TRawKey::Home;
    case Qt::Key_Left:
      return TRawKey::Left;
    case Qt::Key_Right:
      return TRawKey::Right;
    case Qt::Key_Delete:
      return TRawKey::Delete;
    default:
      return TRawKey::Other;
  }
}

// The two buttons carry pictures only: a green tick for OK, a red cross for Cancel.
QIcon ButtonPicture(bool ok) {
  QPixmap pixmap(kPictureSize, kPictureSize);
  // A new pixmap has undefined contents, so it must be cleared before the strokes are drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ok ? QColor(0x1f, 0x8a, 0x2e) : QColor(0xc0, 0x1c, 0x1c), 2.5, Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
  if (ok) {
    painter.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
  } else {
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
  }
  return QIcon(pixmap);
}

QLabel* Caption(const QString& text, int top, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(4, top, 72, 21);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

TFrmRawInfo::TFrmRawInfo(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("FrmRawInfo");
  setWindowTitle("Open file");
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);

  auto* band = new QLabel("RAW Info", this);
  band->setObjectName("lblTitle");
  band->setGeometry(0, 0, kClientWidth, 20);
  band->setAlignment(Qt::AlignCenter);
  band->setAutoFillBackground(true);
  band->setBackgroundRole(QPalette::Dark);
  band->setForegroundRole(QPalette::BrightText);
  QFont bandFont = band->font();
  bandFont.setBold(true);
  band->setFont(bandFont);

  Caption("File size :", 24 - 4, this);
  lblSize_ = new QLabel(this);
  lblSize_->setObjectName("lblSize");
  lblSize_->setGeometry(82, 20, 100, 21);

  Caption("Width :", 44, this);
  edWidth_ = new QLineEdit("0", this);
  edWidth_->setObjectName("edWidth");
  edWidth_->setGeometry(80, 44, 70, 21);

  Caption("Height :", 72, this);
  EdHeight_ = new QLineEdit("0", this);
  EdHeight_->setObjectName("EdHeight");
  EdHeight_->setGeometry(80, 72, 70, 21);

  Caption("Bits :", 104 - 2, this);
  // Radio buttons with the same parent exclude each other in Qt. The single toggled connection
  // below relies on this.
  RB8bit_ = new QRadioButton("8", this);
  RB8bit_->setObjectName("RB8bit");
  RB8bit_->setGeometry(80, 104, 38, 17);
  // Set before the signal is connected, so the model does not hear of it; PrepareRawInfo later
  // shows the model's own choice.
  RB8bit_->setChecked(true);
  RB16bit_ = new QRadioButton("16", this);
  RB16bit_->setObjectName("RB16bit");
  RB16bit_->setGeometry(120, 104, 45, 17);

  auto* cancel = new QToolButton(this);
  cancel->setObjectName("BtnCancel");
  cancel->setGeometry(24, 136, 25, 25);
  cancel->setIcon(ButtonPicture(false));
  cancel->setToolTip("Cancel");
  auto* ok = new QToolButton(this);
  ok->setObjectName("BtnOK");
  ok->setGeometry(136, 136, 25, 25);
  ok->setIcon(ButtonPicture(true));
  ok->setToolTip("OK");

  for (QLineEdit* box : {edWidth_, EdHeight_}) box->installEventFilter(this);
  // Runs on each change of the text. If the model keeps something other than what was typed,
  // ShowModel puts the model's text in the box at once.
  connect(edWidth_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (showing_) return;
    model_.SetWidthText(text.toStdString());
    ShowModel();
  });
  connect(EdHeight_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (showing_) return;
    model_.SetHeightText(text.toStdString());
    ShowModel();
  });
  // One signal serves both buttons: a change of choice toggles the "8" button either way.
  connect(RB8bit_, &QRadioButton::toggled, this, [this](bool eightBits) {
    if (showing_) return;
    model_.RB8bitChange(eightBits);
    ShowModel();
  });
  connect(ok, &QToolButton::clicked, this, &TFrmRawInfo::OkClick);
  connect(cancel, &QToolButton::clicked, this, &TFrmRawInfo::reject);
}

std::optional<TRawAnswer> TFrmRawInfo::AskRawInfo(int64_t fileSize) {
  // Placed from the frame of the window that owns it, a little below and to the right.
  if (const QWidget* owner = parentWidget()) move(owner->window()->pos() + QPoint(10, 10));
  // Has to come before exec(), which does not return until the box is closed; otherwise the box
  // would open with the controls not yet filled for this file.
  PrepareRawInfo(fileSize);
  if (exec() != QDialog::Accepted) return std::nullopt;
  // The numbers come from the model, not from the texts in the boxes.
  return TRawAnswer{model_.ResultWidth(), model_.ResultHeight(), model_.EightBits()};
}

void TFrmRawInfo::PrepareRawInfo(int64_t fileSize) {
  model_.PrepareRawInfo(fileSize);
  ShowModel();
}

// When the model answers false the box simply stays open for another try.
void TFrmRawInfo::OkClick() {
  if (model_.OkClick()) accept();
}

// Overrides the virtual method that Qt also calls for the close box, so the model hears of a
// cancel that way as well as from the Cancel button.
void TFrmRawInfo::reject() {
  model_.CancelClick();
  QDialog::reject();
}

void TFrmRawInfo::edWidthEnter() {
  // Selected after the click that gave the focus has placed the cursor.
  QTimer::singleShot(0, edWidth_, &QLineEdit::selectAll);
}

// Watches both edit boxes; events of other objects go straight to the base class.
bool TFrmRawInfo::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box == nullptr) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      const auto length = static_cast<std::size_t>(box->text().size());
      // True from an event filter withholds the event, hence the negation: a key that
      // edWidthKeyDown accepts goes on to the box and a refused one is swallowed. Despite its name
      // it serves the height box too.
      return !edWidthKeyDown(KeyOf(key), length, box->hasSelectedText());
    }
    case QEvent::FocusIn:
      if (box == edWidth_) edWidthEnter();
      break;
    // Qt also sends this when another window becomes active, so it can happen more than once for
    // the same text. The model may change its values here, so the controls are refreshed
    // afterwards.
    case QEvent::FocusOut:
      if (box == edWidth_) {
        model_.EdWidthChange();
      } else {
        model_.EdHeightChange();
      }
      ShowModel();
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

// The only place that copies the model into the controls; call it after each change to the model.
void TFrmRawInfo::ShowModel() {
  showing_ = true;
  lblSize_->setText(QString::fromStdString(model_.SizeText()));
  const QString width = QString::fromStdString(model_.WidthText());
  const QString height = QString::fromStdString(model_.HeightText());
  // setText moves the cursor to the end, so it is skipped when the text already matches. Typing 2
  // between the digits of "14" then leaves the cursor after the 2 in "124".
  if (edWidth_->text() != width) edWidth_->setText(width);
  if (EdHeight_->text() != height) EdHeight_->setText(height);
  (model_.EightBits() ? RB8bit_ : RB16bit_)->setChecked(true);
  // Cleared last, because the setters above emit their signals before they return.
  showing_ = false;
}

}  // namespace ardentile
