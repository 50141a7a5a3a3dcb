#pragma once

#include <cstdint>
#include <string>

#include "layouts/Layout.h"
#include "source/MessageHost.h"

namespace ardentile {

enum class TControl { InputButton, Split, Stop, View };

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

// Everything a tiling job needs of the window it runs in. The Qt window, the command
// line and the tests each plug in their own; the engine links no toolkit.
class TJobHost : public TMessageHost {
 public:
  // The status bar's single text.
  virtual void ShowStatus(const std::string& text) = 0;
  // One zoom-level bar changed (bar 0 is full resolution).
  virtual void ShowLevelBar(int bar, const TLevelBar& state) = 0;
  // Lets pending user-interface events run; the Stop button can only act in here.
  virtual void PumpEvents() = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  // A monotonic clock in milliseconds.
  virtual int64_t NowMs() = 0;
  virtual void SetControlEnabled(TControl control, bool enabled) = 0;
  // A line of the source could not be read: the window's message box holds its fixed text;
  // a host that can say more (the command line) names the file and the reason, the
  // reader's words ("Cannot read this PNG: the file ends before its image does").
  virtual void ShowReadFailure(const std::string& reason) {
    (void)reason;
    ShowMessage("Read file error");
  }

  // The settings controls, read when the job starts (the viewer choice also later).
  virtual TViewerLayout ViewerChoice() = 0;
  virtual std::string TileSizeText() = 0;
  // Puts a text into the tile-size box; the window runs its change handler as usual.
  virtual void SetTileSizeText(const std::string& text) = 0;
  virtual int QualityValue() = 0;
  // Item index of the resizing filter list, -1 for no selection.
  virtual int FilterIndex() = 0;
  // Output folder text; empty means beside the input file.
  virtual std::string OutputFolderText() = 0;
  // Full path of the chosen input file.
  virtual std::string InputPath() = 0;
};

}  // namespace ardentile
