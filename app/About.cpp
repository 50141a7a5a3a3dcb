/*
 * Lays out a modal box of fixed size in pixels: the constructor puts the program icon at the top
 * left and two bold lines centred across the full width.
 */
#include "app/About.h"

#include <QLabel>

namespace ardentile {

namespace {
constexpr int kClientWidth = 306;
constexpr int kClientHeight = 160;
constexpr int kTextPixels = 16;

// The label spans the whole client width, so centring the text in it centres it in the box. The
// height comes from the size hint, read only after the bold font is set so that it fits that font.
QLabel* CentredLine(const QString& text, int top, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(kTextPixels);
  font.setBold(true);
  label->setFont(font);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setGeometry(0, top, kClientWidth, label->sizeHint().height());
  return label;
}
}  // namespace

QIcon ProgramIcon() {
  return QIcon(QStringLiteral(":/ardentile/ardentile.png"));
}

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("Form2");
  setWindowTitle("About");
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setObjectName("Image1");
  icon->setGeometry(16, 8, 32, 32);
  icon->setPixmap(ProgramIcon().pixmap(32, 32));

  CentredLine("Ardentile", 12, this)->setObjectName("lblProduct");
  CentredLine("Vers 2.0.0", 41, this)->setObjectName("lblVersion");
}

}  // namespace ardentile
