#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>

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

// Runs `work` in a child process: whether it returned true, and the most memory the child
// held (its peak resident set; -1 when the child did not end normally).
struct ChildRun {
  bool passed = false;
  long peakMiB = -1;
};
ChildRun RunInChild(const std::function<bool()>& work);

}  // namespace ardentile::test

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/JobHost.h"
#include "source/VorelManager.h"

namespace ardentile::test {

// A job host that records what the job shows and answers with settable controls.
class FakeHost : public TJobHost, public TRawInfoProvider {
 public:
  std::vector<std::string> statuses;
  std::vector<std::string> messages;
  std::vector<std::string> readFailures;  // the reasons; messages gets the window's text
  std::vector<std::string> warnings;
  std::array<TLevelBar, kLevelBarCount> bars{};
  std::array<bool, 4> enabled{true, false, false, false};  // input, Split, Stop, View
  bool busy = false;
  int64_t clock = 0;
  int pumps = 0;
  std::function<void()> onPump;  // runs inside the event pump, like a click would

  TViewerLayout viewer = TViewerLayout::PanoJS;
  std::string tileSize = "256";
  int quality = 90;
  int filter = 0;
  std::string outputFolder;
  std::string inputPath;
  std::optional<TRawAnswer> rawAnswer;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowReadFailure(const std::string& reason) override {
    readFailures.push_back(reason);
    TJobHost::ShowReadFailure(reason);
  }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowLevelBar(int bar, const TLevelBar& state) override {
    bars[static_cast<std::size_t>(bar)] = state;
  }
  void PumpEvents() override {
    ++pumps;
    if (onPump) onPump();
  }
  void SetBusyPointer(bool value) override { busy = value; }
  int64_t NowMs() override { return clock; }
  void SetControlEnabled(TControl control, bool value) override {
    enabled[static_cast<std::size_t>(control)] = value;
  }
  bool IsEnabled(TControl control) const { return enabled[static_cast<std::size_t>(control)]; }
  TViewerLayout ViewerChoice() override { return viewer; }
  std::string TileSizeText() override { return tileSize; }
  void SetTileSizeText(const std::string& text) override { tileSize = text; }
  int QualityValue() override { return quality; }
  int FilterIndex() override { return filter; }
  std::string OutputFolderText() override { return outputFolder; }
  std::string InputPath() override { return inputPath; }
  std::optional<TRawAnswer> AskRawInfo(int64_t, int, int) override { return rawAnswer; }

  bool SawStatus(const std::string& text) const;
};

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
