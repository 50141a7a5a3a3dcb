// Pictures of the real window for the documentation: idle, after tiling an image, the About
// box and the raw dimensions dialog. Each is the widget's own rendering, saved as PNG.
//
//   ardentile-window-shots INPUT SHOT_FOLDER

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "app/About.h"
#include "app/Main.h"
#include "app/RawInfoDialog.h"
#include "tests/qt/ScriptedQtPlatform.h"

namespace {

bool Save(QWidget& widget, const QString& file) {
  QTest::qWait(200);  // let the window system settle and paint
  const bool ok = widget.grab().save(file);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", file.toLocal8Bit().constData());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ardentile;
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: ardentile-window-shots INPUT SHOT_FOLDER\n");
    return 2;
  }
  const QDir shots(QString::fromLocal8Bit(argv[2]));
  InstallTiffHandlers();
  test::TScriptedQtPlatform platform;
  platform.File = argv[1];
  TForm1 form(platform);
  auto* rawInfo = new TFrmRawInfo(&form);
  auto* about = new TForm2(&form);
  form.UseDialogs(about, rawInfo);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;

  bool ok = Save(form, shots.filePath("window-idle.png"));
  form.findChild<QAbstractButton*>("SpeedButton1")->click();
  form.findChild<QPushButton*>("btnTile")->click();
  ok = Save(form, shots.filePath("window-finished.png")) && ok;

  about->show();
  ok = Save(*about, shots.filePath("window-about.png")) && ok;
  about->hide();

  rawInfo->PrepareRawInfo(30000000);
  rawInfo->show();
  rawInfo->findChild<QLineEdit*>("edWidth")->setText("4000");
  ok = Save(*rawInfo, shots.filePath("window-raw-dialog.png")) && ok;
  rawInfo->hide();
  return ok ? 0 : 1;
}
