// Measures how long the window goes without a chance to handle events while a job runs:
// the longest gap between two of the job's pump calls, tiling a large image in the real
// window. A measurement, not a test: run it by hand (offscreen is fine).
//
//   ardentile-pump-gap [WIDTH HEIGHT [THREADS]]   (default 16000 x 8000, the job's own threads)

#include <QApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/About.h"
#include "app/Main.h"
#include "app/RawInfoDialog.h"
#include "tests/qt/KroFile.h"
#include "tests/qt/ScriptedQtPlatform.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double Ms(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Each pump is bracketed by two clock readings, and a gap runs from the end of one pump to the
// start of the next, so time spent handling events is not counted as gap. Pumps at 0 to 5 ms and
// 45 to 47 ms give a gap of 40 ms and a longest pump of 5 ms.
class TMeasuringPlatform : public ardentile::test::TScriptedQtPlatform {
 public:
  // Must be set before the first pump, because PumpEvents reads it without a null check.
  QStatusBar* Status = nullptr;
  long Calls = 0;
  SteadyClock::duration LongestGap{};
  SteadyClock::duration LongestPump{};
  std::string StatusBeforeLongestGap;
  std::string StatusAfterLongestGap;

  void PumpEvents() override {
    const SteadyClock::time_point start = SteadyClock::now();
    // On the first call last_ still holds the clock's epoch, so there is no earlier pump to
    // measure from.
    if (Calls > 0 && start - last_ > LongestGap) {
      LongestGap = start - last_;
      StatusBeforeLongestGap = lastStatus_;
      // Read before the events are handled; with lastStatus_, saved as the previous pump ended, it
      // brackets the stretch of work that caused the gap.
      StatusAfterLongestGap = Status->currentMessage().toStdString();
    }
    ++Calls;
    TScriptedQtPlatform::PumpEvents();
    last_ = SteadyClock::now();
    LongestPump = std::max(LongestPump, last_ - start);
    lastStatus_ = Status->currentMessage().toStdString();
  }

  // Covers the stretch after the final pump, which LongestGap misses because no later call closes
  // it.
  SteadyClock::duration SinceLastPump() const { return SteadyClock::now() - last_; }

 private:
  SteadyClock::time_point last_{};
  std::string lastStatus_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace ardentile;
  QApplication application(argc, argv);
  const uint32_t width = argc > 2 ? static_cast<uint32_t>(std::stoul(argv[1])) : 16000;
  const uint32_t height = argc > 2 ? static_cast<uint32_t>(std::stoul(argv[2])) : 8000;

  QTemporaryDir folder;
  const std::string input = folder.filePath("large.kro").toStdString();
  std::printf("writing %u x %u test image...\n", width, height);
  if (!test::WriteKroImage(input, width, height)) return 1;

  InstallTiffHandlers();
  TMeasuringPlatform platform;
  platform.File = input;
  TForm1 form(platform);
  TFrmRawInfo rawInfo(&form);
  TForm2 about(&form);
  form.UseDialogs(&about, &rawInfo);
  if (argc > 3) form.Job().Threads = std::stoi(argv[3]);
  form.show();
  // Has to come before the clicks, since a pump during either of them reads the status text.
  platform.Status = form.findChild<QStatusBar*>("Stat1");
  form.findChild<QAbstractButton*>("SpeedButton1")->click();

  const SteadyClock::time_point start = SteadyClock::now();
  form.findChild<QPushButton*>("btnTile")->click();
  const SteadyClock::duration total = SteadyClock::now() - start;
  // Taken before any printing, so that console output does not lengthen the tail.
  const SteadyClock::duration tail = platform.SinceLastPump();

  std::printf("status: %s\n", platform.Status->currentMessage().toStdString().c_str());
  std::printf("job: %.0f ms, %ld pump calls\n", Ms(total), platform.Calls);
  std::printf("longest gap between pumps: %.1f ms\n", Ms(platform.LongestGap));
  std::printf("  from status \"%s\"\n  to status   \"%s\"\n",
              platform.StatusBeforeLongestGap.c_str(), platform.StatusAfterLongestGap.c_str());
  std::printf("from the last pump to the end of the job: %.1f ms\n", Ms(tail));
  std::printf("longest single pump: %.1f ms\n", Ms(platform.LongestPump));
  return 0;
}
