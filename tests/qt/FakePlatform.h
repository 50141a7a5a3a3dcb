#pragma once

#include <QCoreApplication>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Platform.h"

namespace ardentile::test {

// Answers the window's desktop requests from queues and records what was asked, so a test
// or a scripted run drives the real window without dialogs or a real clock.
class TFakePlatform : public TPlatform {
 public:
  // Answers of the file dialog, in turn; none left means cancelled.
  std::deque<std::string> Files;
  // Answers of the folder dialog, in turn; nothing (or none left) means cancelled.
  std::deque<std::optional<std::string>> Folders;

  // Answers of questions, by index, in turn; none left means the box was closed.
  std::deque<int> Answers;
  std::vector<std::string> Questions;

  std::vector<TFileFilter> LastFilters;
  std::string LastFolderTitle;
  std::string LastFolderStart;
  std::vector<std::string> Messages;
  std::vector<std::string> Opened;
  bool Busy = false;

  // Each clock reading returns Clock and then moves it on by ClockStep.
  int64_t Clock = 0;
  int64_t ClockStep = 0;

  int Pumps = 0;
  // Runs inside each pump with the pump's number (from 1), as user input would.
  std::function<void(int)> OnPump;
  // Also let Qt's own pending events run in each pump (painting, posted events).
  bool ProcessQtEvents = false;

  std::string ChooseFile(QWidget*, const std::vector<TFileFilter>& filters) override {
    LastFilters = filters;
    if (Files.empty()) return {};
    std::string file = Files.front();
    Files.pop_front();
    return file;
  }

  std::optional<std::string> ChooseFolder(QWidget*, const std::string& title,
                                          const std::string& startFolder) override {
    LastFolderTitle = title;
    LastFolderStart = startFolder;
    if (Folders.empty()) return std::nullopt;
    auto folder = Folders.front();
    Folders.pop_front();
    return folder;
  }

  void ShowMessage(QWidget*, const std::string& text) override { Messages.push_back(text); }
  int Ask(QWidget*, const std::string& question, const std::vector<std::string>&) override {
    Questions.push_back(question);
    if (Answers.empty()) return -1;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void OpenWithDefaultProgram(const std::string& path) override { Opened.push_back(path); }
  void SetBusyPointer(bool busy) override { Busy = busy; }

  int64_t NowMs() override {
    const int64_t now = Clock;
    Clock += ClockStep;
    return now;
  }

  void PumpEvents() override {
    ++Pumps;
    if (ProcessQtEvents) QCoreApplication::processEvents();
    if (OnPump) OnPump(Pumps);
  }
};

}  // namespace ardentile::test
