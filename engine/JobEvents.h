#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "layouts/Layout.h"
#include "source/MessageHost.h"

namespace ardentile {

constexpr int kLevelBarCount = 11;  // PBZL0 .. PBZL10

struct TLevelBar {
  int64_t Maximum = 100;
  int64_t Position = 0;
  bool Visible = false;
  // The levels the bar stands for, as the layout numbers them in its files (the last bar takes
  // every level from the tenth halving on); -1 when not known.
  int FirstLevel = -1;
  int LastLevel = -1;
};

// What a running job tells whoever started it, and the little it asks back. The window, the
// command line and the tests each answer it; the engine reads no control and links no toolkit.
// Messages and warnings come through TMessageHost.
class TJobEvents : public TMessageHost {
 public:
  // The one status text.
  virtual void ShowStatus(const std::string& text) = 0;
  // One zoom-level bar changed (bar 0 is full resolution).
  virtual void ShowLevelBar(int bar, const TLevelBar& state) = 0;
  // A line of the source could not be read: the window's message box holds its fixed text;
  // a client that can say more (the command line) names the file and the reason, the
  // reader's words ("Cannot read this PNG: the file ends before its image does").
  virtual void ShowReadFailure(const std::string& reason) {
    (void)reason;
    ShowMessage("Read file error");
  }
  // Lets pending user-interface events run, which is the only place Stop can be pressed;
  // whether the job is now asked to stop.
  virtual bool ShouldStop() = 0;
  // The input was accepted and the job begins; it runs until RunJob returns. Not called for
  // a job refused at its start.
  virtual void JobStarted() {}
  // The viewer assets are being unpacked, a step without a pump.
  virtual void SetBusyPointer(bool busy) { (void)busy; }
  // Once the full resolution is cut: the window's viewer choice as it stands now, as PanoJS
  // and None share their tiles and may turn into each other then. Nothing keeps the layout
  // the job was started with.
  virtual std::optional<TViewerLayout> ViewerChoiceAfterCut() { return std::nullopt; }
};

// Passes a reader's messages on and keeps the first: the reason it gave for failing.
class TFirstMessage final : public TMessageHost {
 public:
  explicit TFirstMessage(TMessageHost& inner) : inner_(inner) {}
  void ShowMessage(const std::string& text) override {
    if (first_.empty()) first_ = text;
    inner_.ShowMessage(text);
  }
  void ShowWarning(const std::string& text) override { inner_.ShowWarning(text); }
  const std::string& First() const { return first_; }

 private:
  TMessageHost& inner_;
  std::string first_;
};

}  // namespace ardentile
