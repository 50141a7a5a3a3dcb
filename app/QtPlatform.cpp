/*
 * Answers the window's requests with Qt's dialogs, desktop services, cursor and event loop,
 * converting between std::string and QString on the way. Two members carry state from call to
 * call: busy_ for the override cursor and lastPump_ for the pace of the event pump.
 */
#include "app/QtPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace ardentile {

namespace {
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}
}  // namespace

// "Images" with the patterns "*.tif;*.raw" becomes "Images (*.tif *.raw)"; empty patterns between
// semicolons are dropped.
QString QtFilterEntry(const TFileFilter& filter) {
  const QStringList patterns = Q(filter.Patterns).split(u';', Qt::SkipEmptyParts);
  return Q(filter.Description) + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

std::string TQtPlatform::ChooseFile(QWidget* parent, const std::vector<TFileFilter>& filters) {
  QStringList entries;
  for (const TFileFilter& filter : filters) entries << QtFilterEntry(filter);
  return QFileDialog::getOpenFileName(parent, QString(), QString(), entries.join(u";;"), nullptr,
                                      QFileDialog::HideNameFilterDetails)
      .toStdString();
}

std::optional<std::string> TQtPlatform::ChooseFolder(QWidget* parent, const std::string& title,
                                                     const std::string& startFolder) {
  const QString folder = QFileDialog::getExistingDirectory(parent, Q(title), Q(startFolder));
  // Qt reports a cancelled dialog as an empty string, which is turned into no value here.
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

void TQtPlatform::ShowMessage(QWidget* parent, const std::string& text) {
  QMessageBox box(parent);
  box.setWindowTitle(QStringLiteral("Ardentile"));
  box.setText(Q(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void TQtPlatform::OpenWithDefaultProgram(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

void TQtPlatform::SetBusyPointer(bool busy) {
  // Override cursors stack up in Qt; keep exactly one while busy.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

int64_t TQtPlatform::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

void TQtPlatform::PumpEvents() {
  const Clock::time_point now = Clock::now();
  // Calls that come too early return without handling events: after a pump, one 5 ms later does
  // nothing and one 16 ms later runs.
  if (now - lastPump_ < kPumpInterval) return;
  QCoreApplication::processEvents();
  // The clock is read again so that time spent handling events does not count towards the
  // interval.
  lastPump_ = Clock::now();
}

}  // namespace ardentile
