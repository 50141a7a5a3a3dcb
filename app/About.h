#pragma once

#include <QDialog>
#include <QIcon>

namespace ardentile {

// The program's own icon, also the main window's.
QIcon ProgramIcon();

// The About box: icon, name and version; closed with its close box only.
class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent);
};

}  // namespace ardentile
