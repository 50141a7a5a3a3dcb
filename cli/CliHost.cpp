#include "cli/CliHost.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "cli/TerminalText.h"

namespace ardentile {

namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int signal) {
  interrupted = 1;
  // The next one ends the program the usual way, should the job not wind down.
  ::signal(signal, SIG_DFL);
}

constexpr auto kLiveInterval = std::chrono::milliseconds(100);
constexpr auto kPlainInterval = std::chrono::seconds(2);

// The part of a status text that names what is happening, without its changing numbers.
std::string StatusKind(const std::string& text) {
  const auto cut = text.find_first_of("0123456789");
  return text.substr(0, cut);
}

// "level 14", or "level 4-0" for the bar that stands for several, as the layout numbers them
// in its files; padded so that the bars line up.
std::string LevelName(int bar, const TLevelBar& state) {
  const int first = state.FirstLevel >= 0 ? state.FirstLevel : bar;
  std::string number = std::to_string(first);
  if (state.FirstLevel < 0 && bar == kLevelBarCount - 1)
    number += '+';
  else if (state.LastLevel >= 0 && state.LastLevel != first)
    number += '-' + std::to_string(state.LastLevel);
  char name[32];
  std::snprintf(name, sizeof name, "level %2s%*s", number.c_str(),
                std::max(1, 5 - std::max(2, static_cast<int>(number.size()))), "");
  return name;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A closed terminal winds the job down too, rather than leave its temporaries behind.
  ::sigaction(SIGHUP, &action, nullptr);
}

bool InterruptRequested() {
  return interrupted != 0;
}

TCliHost::TCliHost(const TCliOptions& options, std::FILE* out)
    : options_(options), out_(out), live_(::isatty(::fileno(out)) != 0) {}

TCliHost::~TCliHost() = default;

void TCliHost::SetImageLabel(const std::string& label) {
  label_ = TerminalText(label);
  prefix_ = label_.substr(0, label_.find(' ') == std::string::npos ? 0 : label_.find(' ') + 1);
  if (!live_ && !label_.empty()) {
    std::fprintf(out_, "%s\n", label_.c_str());
    std::fflush(out_);
  }
}

void TCliHost::ShowMessage(const std::string& text) {
  const bool named = !checkingInput_ || text.find(options_.Input) != std::string::npos;
  Print(text, named ? text : options_.Input + ": " + text);
}

void TCliHost::ShowReadFailure(const std::string& reason) {
  Print(reason, options_.Input + ": " + reason);
}

void TCliHost::Print(const std::string& reason, const std::string& text) {
  if (messages_++ == 0) firstMessage_ = reason;
  ClearLive();
  // A message before the job got past its first step is its refusal: the reason alone is the
  // answer, without the first step and the failure's status after it.
  if (statuses_ <= 1) {
    muted_ = true;
    held_.clear();
  }
  std::fprintf(out_, "ardentile-cli: %s\n", TerminalText(text).c_str());
  std::fflush(out_);
}

// A warning is not the job's failure: it leaves the message count alone.
void TCliHost::ShowWarning(const std::string& text) {
  ClearLive();
  std::fprintf(out_, "ardentile-cli: warning: %s: %s\n", TerminalText(options_.Input).c_str(),
               TerminalText(text).c_str());
  std::fflush(out_);
}

void TCliHost::ShowStatus(const std::string& text) {
  if (muted_) return;
  ++statuses_;
  status_ = text;
  if (live_) {
    RenderLive(false);
    return;
  }
  // A status that completes the held one replaces it; any other lets the held one out.
  if (!held_.empty() && text.compare(0, held_.size(), held_) != 0) Render(false);
  held_ = text;
}

void TCliHost::ShowLevelBar(int bar, const TLevelBar& state) {
  bars_[static_cast<std::size_t>(bar)] = state;
  if (live_ && !muted_) RenderLive(false);
}

bool TCliHost::ShouldStop() {
  return InterruptRequested();
}

void TCliHost::AppendToStatus(const std::string& text) {
  ShowStatus(status_ + text);
}

int64_t TCliHost::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::optional<TRawAnswer> TCliHost::AskRawInfo(int64_t fileSize) {
  if (!options_.Raw) {
    ShowMessage("a .raw input needs its dimensions: --raw-size WIDTHxHEIGHT [--raw-bits 8|16]");
    return std::nullopt;
  }
  // The same rule the window's dialog keeps: the dimensions must match the file.
  const int64_t pixels = fileSize / (options_.Raw->EightBits ? 3 : 6);
  if (static_cast<int64_t>(options_.Raw->Width) * options_.Raw->Height != pixels) {
    ShowMessage("--raw-size " + std::to_string(options_.Raw->Width) + "x" +
                std::to_string(options_.Raw->Height) + " does not match the file (" +
                std::to_string(pixels) + " pixels)");
    return std::nullopt;
  }
  return options_.Raw;
}

void TCliHost::ClearLive() {
  if (!live_ || liveLines_ == 0) return;
  for (int i = 0; i < liveLines_; ++i) std::fputs("\x1b[1A\x1b[2K", out_);
  liveLines_ = 0;
}

void TCliHost::Render(bool force) {
  // Plain lines for logs: each new kind of step, and progress now and then.
  const auto now = std::chrono::steady_clock::now();
  const std::string text = std::move(held_);
  held_.clear();
  const bool newKind = StatusKind(text) != StatusKind(lastPrinted_);
  if (text.empty() || text == lastPrinted_ ||
      (!force && !newKind && now - lastRender_ < kPlainInterval))
    return;
  std::fprintf(out_, "%s%s\n", prefix_.c_str(), TerminalText(text).c_str());
  std::fflush(out_);
  lastPrinted_ = text;
  lastRender_ = now;
}

void TCliHost::RenderLive(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastRender_ < kLiveInterval) return;
  lastRender_ = now;
  ClearLive();
  if (!label_.empty()) {
    std::fprintf(out_, "%s\n", label_.c_str());
    ++liveLines_;
  }
  for (int bar = 0; bar < kLevelBarCount; ++bar) {
    const TLevelBar& state = bars_[static_cast<std::size_t>(bar)];
    if (!state.Visible || (bar > 0 && !options_.LowerLevels)) continue;
    constexpr int kWidth = 40;
    const int filled =
        state.Maximum > 0 ? static_cast<int>(state.Position * kWidth / state.Maximum) : 0;
    std::string drawn(kWidth + 2, '.');
    drawn.front() = '[';
    drawn.back() = ']';
    std::fill_n(drawn.begin() + 1, std::clamp(filled, 0, kWidth), '#');
    const std::string name = LevelName(bar, state);
    if (bar == 0) {
      // Full resolution: the count is the tiles of this level.
      std::fprintf(out_, "%s%s %lld/%lld tiles\n", name.c_str(), drawn.c_str(),
                   static_cast<long long>(state.Position), static_cast<long long>(state.Maximum));
    } else {
      // A lower level's bar runs over the tiles of the level above it, which it merges: its
      // share done is what it tells of its own level.
      const long long percent = state.Maximum > 0 ? state.Position * 100 / state.Maximum : 0;
      std::fprintf(out_, "%s%s %lld%%\n", name.c_str(), drawn.c_str(), percent);
    }
    ++liveLines_;
  }
  std::fprintf(out_, "%s\n", TerminalText(status_).c_str());
  ++liveLines_;
  std::fflush(out_);
}

void TCliHost::Finish() {
  if (muted_) return;
  if (live_) {
    RenderLive(true);
    liveLines_ = 0;  // leave the final picture on screen
  } else {
    Render(true);
  }
}

}  // namespace ardentile
