#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace ardentile {

// One entry of a file-open dialog's filter list: what the user reads, and the patterns
// (separated by ";") that it selects.
struct TFileFilter {
  std::string Description;
  std::string Patterns;
};

// Everything the window asks of the desktop, so that the window runs unchanged in tests
// (where a fake answers) and on a real screen.
class TPlatform {
 public:
  virtual ~TPlatform() = default;
  // The chosen file; empty when the dialog was cancelled.
  virtual std::string ChooseFile(QWidget* parent, const std::vector<TFileFilter>& filters) = 0;
  // The chosen folder; nothing when the dialog was cancelled.
  virtual std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title,
                                                  const std::string& startFolder) = 0;
  // A modal box holding the text and an OK button.
  virtual void ShowMessage(QWidget* parent, const std::string& text) = 0;
  // A modal question with a button for each answer: the index of the one pressed, -1 when
  // the box was closed instead.
  virtual int Ask(QWidget* parent, const std::string& question,
                  const std::vector<std::string>& answers) = 0;
  // Opens a file or folder with the desktop's default program for it.
  virtual void OpenWithDefaultProgram(const std::string& path) = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  // Milliseconds of a monotonic clock.
  virtual int64_t NowMs() = 0;
  // Lets pending user-interface events run from inside a long job.
  virtual void PumpEvents() = 0;
};

}  // namespace ardentile
