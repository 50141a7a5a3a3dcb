#pragma once

#include <string>

namespace ardentile {

// The one thing every layer may ask of the user interface: a modal message box
// holding a fixed text. The window, the command line and the tests each answer it.
class TMessageHost {
 public:
  virtual ~TMessageHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // A note that does not stop the work: a part of the input that could not be read and was
  // left out. Dropped unless the host shows such notes.
  virtual void ShowWarning(const std::string& text) { (void)text; }
};

}  // namespace ardentile
