#pragma once

#include <QString>
#include <chrono>

#include "app/Platform.h"

namespace ardentile {

// The desktop as Qt offers it.
class TQtPlatform : public TPlatform {
 public:
  std::string ChooseFile(QWidget* parent, const std::vector<TFileFilter>& filters) override;
  std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title,
                                          const std::string& startFolder) override;
  void ShowMessage(QWidget* parent, const std::string& text) override;
  int Ask(QWidget* parent, const std::string& question,
          const std::vector<std::string>& answers) override;
  void OpenWithDefaultProgram(const std::string& path) override;
  void SetBusyPointer(bool busy) override;
  int64_t NowMs() override;
  void PumpEvents() override;

 private:
  using Clock = std::chrono::steady_clock;
  // The job pumps once per source line; a real pass through the event loop at most once a
  // frame keeps that cheap on tall images and the window still answers within a frame.
  static constexpr Clock::duration kPumpInterval = std::chrono::milliseconds(16);
  Clock::time_point lastPump_{};
  bool busy_ = false;
};

// A filter entry in Qt's own spelling: Qt reads the patterns from the last parenthesised,
// space-separated list and, with its name filter details hidden, shows what precedes it, so
// the description stays exactly as given.
QString QtFilterEntry(const TFileFilter& filter);

}  // namespace ardentile
