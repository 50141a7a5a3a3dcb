#pragma once

#include <QSpinBox>
#include <QString>
#include <QWidget>

namespace ardentile {

// An integer box that takes digits only and keeps its value within its bounds: a value
// typed beyond a bound becomes that bound once the box is left. Its text changes are
// reported as they happen, also while the text is not yet a value in range.
class TNumericEdit : public QSpinBox {
  Q_OBJECT

 public:
  TNumericEdit(int minimum, int maximum, QWidget* parent);
  void SetMaxDigits(int digits);
  QString EditText() const;
  // Puts a text into the box as if it had been typed (the change is reported).
  void SetEditText(const QString& text);

 signals:
  void EditTextChanged(const QString& text);

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};

// A framed panel with its title on the top edge of the frame. Children are placed in frame
// coordinates: (0, 0) is the frame's top-left corner, however tall the title is.
class TPanelBox : public QWidget {
 public:
  TPanelBox(const QString& title, const QRect& frame, QWidget* parent);
  void Place(QWidget* child, int left, int top, int width, int height) const;
  // The frame moved or resized; the children keep their places in it.
  void SetFrame(const QRect& frame);
  QString Title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int TitleOverhang() const;
  QString title_;
};

// Makes the widget's font smaller, down to smallestPixels, until its text fits the room:
// the layout is in fixed pixels, and fonts differ in width from one desktop to the next.
void FitTextWidth(QWidget* widget, int room, int smallestPixels);

}  // namespace ardentile
