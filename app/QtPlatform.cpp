/*
 * Answers the window's requests to the desktop with Qt's stock dialogs, cursor and event loop. The
 * dialogs run modally, so their calls return once the user has answered, with the result converted
 * to std::string, an optional or an index. Two pieces of state last between calls: whether the
 * busy cursor is set, and when events were last pumped. A long job can therefore call the pump
 * often and pay for a real pass through the loop at most once per interval.
 */
#include "app/QtPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

namespace ardentile {

namespace {
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}
}  // namespace

// "*.tif;*.tiff" described as "Tiff" becomes "Tiff (*.tif *.tiff)". Empty parts are skipped, so a
// stray ";" adds no blank pattern.
QString QtFilterEntry(const TFileFilter& filter) {
  const QStringList patterns = Q(filter.Patterns).split(u';', Qt::SkipEmptyParts);
  return Q(filter.Description) + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

std::string TQtPlatform::ChooseFile(QWidget* parent, const std::vector<TFileFilter>& filters) {
  QStringList entries;
  for (const TFileFilter& filter : filters) entries << QtFilterEntry(filter);
  // Qt separates whole filter entries with ";;". A cancelled dialog gives a null string, which
  // converts to an empty one.
  return QFileDialog::getOpenFileName(parent, QString(), QString(), entries.join(u";;"), nullptr,
                                      QFileDialog::HideNameFilterDetails)
      .toStdString();
}

std::optional<std::string> TQtPlatform::ChooseFolder(QWidget* parent, const std::string& title,
                                                     const std::string& startFolder) {
  const QString folder = QFileDialog::getExistingDirectory(parent, Q(title), Q(startFolder));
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

int TQtPlatform::Ask(QWidget* parent, const std::string& question,
                     const std::vector<std::string>& answers) {
  QMessageBox box(parent);
  box.setWindowTitle(QStringLiteral("Ardentile"));
  box.setText(Q(question));
  // Kept in the order of the answers, so a button's position here is the index to return.
  std::vector<QAbstractButton*> buttons;
  for (const std::string& answer : answers)
    buttons.push_back(box.addButton(Q(answer), QMessageBox::AcceptRole));
  // Enter picks the first answer. The cast holds because addButton makes a QPushButton when given
  // a text.
  if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  return -1;
}

void TQtPlatform::OpenWithDefaultProgram(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

void TQtPlatform::SetBusyPointer(bool busy) {
  // Override cursors stack up in Qt; keep exactly one while busy.
  if (busy == busy_) return;
  // Calls do not nest: after two calls with true, a single false brings the normal pointer back.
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
  if (now - lastPump_ < kPumpInterval) return;
  QCoreApplication::processEvents();
  // The clock is read again because handling the events takes time itself: a pass begun at 100 ms
  // that lasts 30 ms puts the next one at 146 ms or later, not at 116.
  lastPump_ = Clock::now();
}

}  // namespace ardentile
