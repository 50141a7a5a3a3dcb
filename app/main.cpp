#include "app/Main.h"

#include <sys/resource.h>

#include <QApplication>

#include "app/About.h"
#include "app/QtPlatform.h"
#include "app/RawInfoDialog.h"
#include "source/VorelManager.h"

namespace {

// The job keeps one strip file open per tile column; a wide image needs many at once.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ardentile;
  RaiseOpenFileLimit();
  // libtiff stays silent before any file is read; the reader record starts zeroed as a
  // member of the window.
  InstallTiffHandlers();
  QApplication application(argc, argv);
  QApplication::setApplicationName("ardentile");
  QApplication::setDesktopFileName("ardentile");

  TQtPlatform platform;
  TForm1 form1(platform);
  // Both dialogs are created once, hidden, and reused; the window owns them.
  auto* form2 = new TForm2(&form1);
  auto* frmRawInfo = new TFrmRawInfo(&form1);
  form1.UseDialogs(form2, frmRawInfo);
  form1.show();
  return QApplication::exec();
}
