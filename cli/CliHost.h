#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/JobHost.h"
#include "source/VorelManager.h"

namespace ardentile {

struct TCliOptions {
  std::string Input;
  std::string OutputFolder;
  TViewerLayout Layout = TViewerLayout::PanoJS;
  std::string TileSize = "256";
  // Defaults for a user of the command line, not the window's: far smaller files for no
  // visible loss, and lower levels without aliasing.
  int Quality = 90;
  int Filter = 3;                 // Lanczos
  std::optional<TRawAnswer> Raw;  // --raw-size / --raw-bits
  int Threads = 0;
  // The None layout builds no lower level: its bars would only ever stand empty.
  bool LowerLevels = true;
};

// The command line's side of the job: status texts and progress on stderr, a live display
// when stderr is a terminal and plain lines otherwise; Ctrl-C asks the job to stop.
class TCliHost : public TJobHost, public TRawInfoProvider {
 public:
  TCliHost(const TCliOptions& options, std::FILE* out);
  ~TCliHost() override;

  void ShowMessage(const std::string& text) override;
  // Names the input with the reason, which the batch summary repeats.
  void ShowReadFailure(const std::string& reason) override;
  void ShowWarning(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowLevelBar(int bar, const TLevelBar& state) override;
  void PumpEvents() override;
  void SetBusyPointer(bool) override {}
  int64_t NowMs() override;
  void SetControlEnabled(TControl, bool) override {}
  TViewerLayout ViewerChoice() override { return options_.Layout; }
  std::string TileSizeText() override { return tileSize_; }
  void SetTileSizeText(const std::string& text) override { tileSize_ = text; }
  int QualityValue() override { return options_.Quality; }
  int FilterIndex() override { return options_.Filter; }
  std::string OutputFolderText() override { return options_.OutputFolder; }
  std::string InputPath() override { return options_.Input; }

  std::optional<TRawAnswer> AskRawInfo(int64_t fileSize, int left, int top) override;

  // Called after each pump: whether Ctrl-C was pressed since the job started.
  void SetStopSink(std::atomic<bool>* stop) { stop_ = stop; }
  // Everything still on the live display is written out; the last status stays.
  void Finish();
  int MessagesShown() const { return messages_; }
  // The first message of the job: the reason it failed.
  const std::string& FirstMessage() const { return firstMessage_; }
  // Which image of a batch this job is ("[2/3] photo.tif"): shown above the live display and
  // before each plain status line. Empty for a single image.
  void SetImageLabel(const std::string& label);

 private:
  void Print(const std::string& reason, const std::string& text);
  void Render(bool force);
  void RenderLive(bool force);
  void ClearLive();

  TCliOptions options_;
  std::FILE* out_;
  bool live_;
  std::string tileSize_;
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
  std::string firstMessage_;
  std::string label_;
  std::string prefix_;
  std::atomic<bool>* stop_ = nullptr;
};

// Installs the Ctrl-C handler; a second Ctrl-C ends the program at once.
void InstallInterruptHandler();
bool InterruptRequested();

}  // namespace ardentile
