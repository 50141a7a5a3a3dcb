#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace ardentile::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path as text ending in the separator, the way folder texts are kept.
  std::string folder() const;

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);
// Every file under root with its bytes, by its '/'-separated path inside root; none when
// root is missing.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root);

// Runs `work` in a child process: whether it returned true, and the most memory the child
// held (its peak resident set; -1 when the child did not end normally).
struct ChildRun {
  bool passed = false;
  long peakMiB = -1;
};
ChildRun RunInChild(const std::function<bool()>& work);

// What a shell command printed, then a line "exit " and its wait status.
std::string RunCommand(const std::string& command);

// The threads the process runs now.
std::size_t ThreadsNow();

// The most threads the process ran at once while this lived, itself not counted: looked at
// over and over, so a thread that lives for a moment only may be missed.
class ThreadPeak {
 public:
  ThreadPeak();
  ~ThreadPeak();
  ThreadPeak(const ThreadPeak&) = delete;
  ThreadPeak& operator=(const ThreadPeak&) = delete;
  std::size_t Most() const { return most_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> most_{0};
  std::thread watcher_;
};

}  // namespace ardentile::test

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/JobEvents.h"
#include "engine/JobSettings.h"
#include "source/VorelManager.h"

namespace ardentile::test {

// A job's client that records what the job shows; Stop is pressed by setting `stop`, from
// onPump as a click would be.
class FakeHost : public TJobEvents, public TRawInfoProvider {
 public:
  std::vector<std::string> statuses;
  std::vector<std::string> messages;
  std::vector<std::string> readFailures;  // the reasons; messages gets the window's text
  std::vector<std::string> warnings;
  std::array<TLevelBar, kLevelBarCount> bars{};
  int started = 0;
  bool busy = false;
  int pumps = 0;
  bool stop = false;
  std::function<void()> onPump;  // runs inside the event pump, like a click would
  // The viewer choice the job finds once its tiles are cut; nothing keeps its own.
  std::optional<TViewerLayout> viewerAfterCut;
  std::optional<TRawAnswer> rawAnswer;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowReadFailure(const std::string& reason) override {
    readFailures.push_back(reason);
    TJobEvents::ShowReadFailure(reason);
  }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowLevelBar(int bar, const TLevelBar& state) override {
    bars[static_cast<std::size_t>(bar)] = state;
  }
  bool ShouldStop() override {
    ++pumps;
    if (onPump) onPump();
    return stop;
  }
  void JobStarted() override { ++started; }
  void SetBusyPointer(bool value) override { busy = value; }
  std::optional<TViewerLayout> ViewerChoiceAfterCut() override { return viewerAfterCut; }
  std::optional<TRawAnswer> AskRawInfo(int64_t) override { return rawAnswer; }

  bool SawStatus(const std::string& text) const;
};

// A job of a layout built from tiles as the window starts it: quality 90, the nearest
// filter, the viewer archives of the build. The output folder is a text ending in the
// separator, as the window keeps it.
TJobSettings TileJob(const std::filesystem::path& input, const std::string& outputFolder,
                     TViewerLayout layout = TViewerLayout::PanoJS, uint32_t tileSize = 256);

// The colour of pixel (x, y) in the test images: smooth, so JPEG keeps it close.
struct Rgb {
  uint8_t r, g, b;
};
Rgb TestPixel(uint32_t x, uint32_t y);

// An 8-bit TIFF whose pixels are TestPixel, or `pixel`'s when given (a fourth sample of 255
// when channels is 4).
void WriteTestTiff(const std::filesystem::path& path, uint32_t width, uint32_t height,
                   int channels = 3, bool tiled = false,
                   const std::function<Rgb(uint32_t x, uint32_t y)>& pixel = {});
// The bytes of an 8-bit RGB PNG of the given rows, written by libspng.
std::string EncodeRgbPng(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);
// A Kolor Raw file: header, then 8-bit RGBA TestPixel lines.
void WriteTestKro(const std::filesystem::path& path, uint32_t width, uint32_t height,
                  uint32_t linesStored);
// Kolor Raw header bytes with the given fields.
std::string KroHeader(uint32_t width, uint32_t height, uint32_t bits, uint32_t samples,
                      uint8_t version = 1);

// Decodes a JPEG file into RGB bytes; false when it cannot.
bool DecodeJpeg(const std::filesystem::path& path, int& width, int& height,
                std::vector<uint8_t>& rgb);

}  // namespace ardentile::test
