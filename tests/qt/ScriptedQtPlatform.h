#pragma once

#include <string>
#include <vector>

#include "app/QtPlatform.h"

namespace ardentile::test {

// The real desktop, except that the input file dialog answers with a set file, so that a
// program can drive the real window on a real (or virtual) screen.
class TScriptedQtPlatform : public TQtPlatform {
 public:
  std::string File;
  std::string ChooseFile(QWidget*, const std::vector<TFileFilter>&) override { return File; }
};

}  // namespace ardentile::test
