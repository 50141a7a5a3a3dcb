// Pictures of the real window for the documentation: idle, after tiling an image, with the
// layouts built from pixels and their options (those a layout declares and a page's too), the
// question that continues a stopped job, the About box and the raw dimensions dialog. Each is the
// widget's own rendering, saved as PNG.
//
//   ardentile-window-shots INPUT SHOT_FOLDER

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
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

// The scripted desktop that also presses Stop at a given pump of the job.
class TStoppingPlatform : public ardentile::test::TScriptedQtPlatform {
 public:
  QAbstractButton* Stop = nullptr;
  int StopAtPump = 0;
  void PumpEvents() override {
    TScriptedQtPlatform::PumpEvents();
    if (StopAtPump > 0 && --StopAtPump == 0) Stop->click();
  }
};

template <typename T>
T* Child(QWidget& form, const char* name) {
  return form.findChild<T*>(name);
}

// Chooses a layout of the second row and splits; the window after it.
bool SplitWith(QWidget& form, const char* layout, const char* format, const QString& file) {
  Child<QRadioButton>(form, layout)->click();
  auto* formats = Child<QComboBox>(form, "cbFormat");
  formats->setCurrentIndex(formats->findData(format));
  Child<QPushButton>(form, "btnTile")->click();
  return Save(form, file);
}

// Split once more after a stop: the question to continue, pictured, then answered.
bool ContinueStopped(QWidget& form, TStoppingPlatform& platform, const QDir& shots) {
  // One thread: the state is on disk as soon as its tile row is.
  static_cast<ardentile::TForm1&>(form).Job().Threads = 1;
  platform.Stop = Child<QAbstractButton>(form, "btnStop");
  platform.StopAtPump = 40;
  Child<QPushButton>(form, "btnTile")->click();
  bool ok = false;
  QTimer::singleShot(300, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    ok = Save(*box, shots.filePath("window-continue.png"));
    box->buttons().front()->click();
  });
  Child<QPushButton>(form, "btnTile")->click();
  static_cast<ardentile::TForm1&>(form).Job().Threads = 0;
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
  TStoppingPlatform platform;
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

  ok = SplitWith(form, "rbDZI", "webp", shots.filePath("window-dzi.png")) && ok;
  ok = ContinueStopped(form, platform, shots) && ok;
  Child<QLineEdit>(form, "iiif-iiif-id")->setText("https://example.org/iiif/sample");
  ok = SplitWith(form, "rbIIIF", "jpeg", shots.filePath("window-iiif.png")) && ok;
  // The options a layout declares and those of every page, set.
  Child<QRadioButton>(form, "rbGOOGLE")->click();
  Child<QCheckBox>(form, "google-centre")->setChecked(true);
  Child<QCheckBox>(form, "chkSkipBlanks")->setChecked(true);
  Child<QLineEdit>(form, "edtTitle")->setText("Harbour at dusk");
  Child<QLineEdit>(form, "edtAttribution")->setText("\u00a9 The Ardentile project");
  ok = SplitWith(form, "rbGOOGLE", "webp", shots.filePath("window-google.png")) && ok;
  Child<QRadioButton>(form, "rbPanoJs")->click();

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
