#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/JobEvents.h"
#include "source/VorelManager.h"

namespace ardentile {

// What the command line's side of a job shows and answers besides the job's events.
struct TCliOptions {
  std::string Input;
  std::optional<TRawAnswer> Raw;  // --raw-size / --raw-bits
  // The None layout builds no lower level: its bars would only ever stand empty.
  bool LowerLevels = true;
};

// The command line's side of the job: status texts and progress on stderr, a live display
// when stderr is a terminal and plain lines otherwise; Ctrl-C asks the job to stop.
class TCliHost : public TJobEvents, public TRawInfoProvider {
 public:
  TCliHost(const TCliOptions& options, std::FILE* out);
  ~TCliHost() override;

  void ShowMessage(const std::string& text) override;
  // Names the input with the reason, which the batch summary repeats.
  void ShowReadFailure(const std::string& reason) override;
  void ShowWarning(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowLevelBar(int bar, const TLevelBar& state) override;
  // Whether Ctrl-C was pressed.
  bool ShouldStop() override;

  // A monotonic clock in milliseconds.
  static int64_t NowMs();
  // The last status shown.
  const std::string& Status() const { return status_; }
  // Appends to the last status, as the elapsed time is.
  void AppendToStatus(const std::string& text);

  std::optional<TRawAnswer> AskRawInfo(int64_t fileSize) override;

  // Everything still on the live display is written out; the last status stays.
  void Finish();
  int MessagesShown() const { return messages_; }
  // The first message of the job: the reason it failed.
  const std::string& FirstMessage() const { return firstMessage_; }
  // Which image of a batch this job is ("[2/3] photo.tif"): shown above the live display and
  // before each plain status line. Empty for a single image.
  void SetImageLabel(const std::string& label);
  // While the input is checked, a message that does not name the file is given its path:
  // the reason alone would not say which file was refused.
  void SetCheckingInput(bool checking) { checkingInput_ = checking; }

 private:
  void Print(const std::string& reason, const std::string& text);
  void Render(bool force);
  void RenderLive(bool force);
  void ClearLive();

  TCliOptions options_;
  std::FILE* out_;
  bool live_;
  std::string status_;
  // Plain lines: the status not yet printed, which the next one may complete (the job's
  // last status gains its elapsed time), so that no status is printed twice.
  std::string held_;
  std::string lastPrinted_;
  std::array<TLevelBar, kLevelBarCount> bars_{};
  std::chrono::steady_clock::time_point lastRender_{};
  int liveLines_ = 0;
  int messages_ = 0;
  int statuses_ = 0;
  bool muted_ = false;  // the job was refused: its statuses are not shown
  bool checkingInput_ = false;
  std::string firstMessage_;
  std::string label_;
  std::string prefix_;
};

// Installs the Ctrl-C handler; a second Ctrl-C ends the program at once.
void InstallInterruptHandler();
bool InterruptRequested();

}  // namespace ardentile
