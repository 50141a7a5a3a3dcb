/*
 * Supplies a digits-only number box, a titled panel and a helper that shrinks a font to fit. In
 * the number box, validate judges the text during typing and lets unfinished values stand, and
 * fixup brings them into range when Qt finishes the edit. The panel's widget is taller than its
 * frame by half a line of text, and SetFrame, Place and paintEvent all add that same overhang, so
 * they agree only while the font stays the same.
 */
#include "app/Widgets.h"

#include <QLineEdit>
#include <QPainter>
#include <algorithm>

namespace ardentile {

namespace {
bool AllDigits(const QString& text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
}  // namespace

TNumericEdit::TNumericEdit(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
  setRange(minimum, maximum);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  // The line edit's own signal also fires for text set by code, which is how SetEditText gets
  // reported; setting the text already there reports nothing.
  connect(lineEdit(), &QLineEdit::textChanged, this, &TNumericEdit::EditTextChanged);
}

void TNumericEdit::SetMaxDigits(int digits) {
  lineEdit()->setMaxLength(digits);
}

QString TNumericEdit::EditText() const {
  return lineEdit()->text();
}

void TNumericEdit::SetEditText(const QString& text) {
  lineEdit()->setText(text);
}

// Intermediate lets the text stand for now, Invalid refuses the keystroke. With bounds 10 to 500,
// "5" must pass as the start of "50", and "900" passes too, to be corrected later; a minus sign is
// refused.
QValidator::State TNumericEdit::validate(QString& input, int& /*pos*/) const {
  if (input.isEmpty()) return QValidator::Intermediate;
  if (!AllDigits(input)) return QValidator::Invalid;
  bool ok = false;
  const qlonglong value = input.toLongLong(&ok);
  return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                        : QValidator::Intermediate;
}

// With bounds 10 to 500, "3" becomes "10" and "900" becomes "500". Empty text is left alone, for
// the spin box's correction mode to settle.
void TNumericEdit::fixup(QString& input) const {
  if (!AllDigits(input)) return;
  bool ok = false;
  const qlonglong value = input.toLongLong(&ok);
  // Too many digits for a number at all is far above the maximum.
  const qlonglong bounded = ok ? std::clamp<qlonglong>(value, minimum(), maximum()) : maximum();
  input = QString::number(bounded);
}

TPanelBox::TPanelBox(const QString& title, const QRect& frame, QWidget* parent)
    : QWidget(parent), title_(title) {
  SetFrame(frame);
}

void TPanelBox::SetFrame(const QRect& frame) {
  const int overhang = TitleOverhang();
  // With a font 16 pixels high the overhang is 8: a frame at top 100, 60 high, gives a widget at
  // top 92, 68 high.
  setGeometry(frame.left(), frame.top() - overhang, frame.width(), frame.height() + overhang);
}

int TPanelBox::TitleOverhang() const {
  return fontMetrics().height() / 2;
}

void TPanelBox::Place(QWidget* child, int left, int top, int width, int height) const {
  child->setGeometry(left, top + TitleOverhang(), width, height);
}

void TPanelBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn here rather than by the style: styles place a group box frame below a title row of
  // their own choosing, and the frame must sit exactly on the panel's rectangle.
  const int overhang = TitleOverhang();
  // The half-pixel inset centres the one-pixel line on whole pixels and keeps its right and bottom
  // edges inside the widget.
  const QRectF frame =
      QRectF(0, overhang, width(), height() - overhang).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(palette().color(QPalette::Window).darker(140));
  painter.drawRoundedRect(frame, 3, 3);

  constexpr int kTitleIndent = 8;
  constexpr int kTitlePadding = 3;
  const QFontMetrics metrics = fontMetrics();
  const QRect titleRect(kTitleIndent, 0, metrics.horizontalAdvance(title_) + 2 * kTitlePadding,
                        metrics.height());
  // Erases the stretch of frame line behind the title, so it has to come after the frame and
  // before the text.
  painter.fillRect(titleRect, palette().window());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(titleRect, Qt::AlignCenter, title_);
}

// The text is read as a Qt property, so labels and buttons both work. The size drops a pixel at a
// time and stops at the smallest even if the text is still too wide. A font sized in points
// reports a pixel size of -1 and is left unchanged.
void FitTextWidth(QWidget* widget, int room, int smallestPixels) {
  QFont font = widget->font();
  const QString text = widget->property("text").toString();
  while (font.pixelSize() > smallestPixels && QFontMetrics(font).horizontalAdvance(text) > room)
    font.setPixelSize(font.pixelSize() - 1);
  widget->setFont(font);
}

}  // namespace ardentile
