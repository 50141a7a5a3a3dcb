// ardentile-cli: the tiling job from the command line.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliHost.h"
#include "cli/InputOptions.h"
#include "cli/PyramidOptions.h"
#include "cli/ResumeOptions.h"
#include "engine/StripFiles.h"
#include "engine/TilingJob.h"
#include "source/InputCheck.h"
#include "source/VorelManager.h"

namespace {

namespace fs = std::filesystem;
using ardentile::TViewerLayout;

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A whole number written in decimal digits only: no sign, space, prefix, fraction or trailing
// text. Leading zeros are dropped, so that the option parser cannot read 010 as octal.
const CLI::Validator kDecimal(
    [](std::string& text) -> std::string {
      if (!AllDigits(text))
        return "expected a whole number in decimal digits, got \"" + text + "\"";
      text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
      if (text.size() > 9) return "the number " + text + " is far too large";
      return {};
    },
    "");

// WIDTHxHEIGHT, each part decimal digits that fit the reader's 32-bit sides.
std::optional<ardentile::TRawAnswer> ParseRawSize(std::string_view text) {
  const auto cross = text.find_first_of("xX");
  if (cross == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits, int32_t& value) {
    if (!AllDigits(digits)) return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
  };
  ardentile::TRawAnswer answer;
  if (!number(text.substr(0, cross), answer.Width) ||
      !number(text.substr(cross + 1), answer.Height))
    return std::nullopt;
  return answer;
}

const char* LayoutName(TViewerLayout layout) {
  switch (layout) {
    case TViewerLayout::Zoomify:
      return "zoomify";
    case TViewerLayout::DeepZoom:
      return "deepzoom";
    case TViewerLayout::None:
      return "none";
    case TViewerLayout::PanoJS:
      break;
  }
  return "panojs";
}

// The folder as an absolute text ending in the separator.
std::string AbsoluteFolder(const fs::path& folder) {
  std::string text = fs::absolute(folder).lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// Creates the folder and the missing ones above it; gives the folders it made, outermost
// first, so that a job that never starts can take them away again.
std::vector<fs::path> CreateFolder(const fs::path& folder, std::error_code& error) {
  std::vector<fs::path> missing;
  for (fs::path at = folder.lexically_normal(); !at.empty(); at = at.parent_path()) {
    if (at.filename().empty()) at = at.parent_path();
    std::error_code ignored;
    if (fs::exists(at, ignored) || at == at.parent_path()) break;
    missing.insert(missing.begin(), at);
  }
  std::vector<fs::path> made;
  for (const fs::path& at : missing) {
    if (!fs::create_directory(at, error) || error) {
      if (!error) error = std::make_error_code(std::errc::file_exists);
      break;
    }
    made.push_back(at);
  }
  if (!error && !fs::is_directory(folder, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  return made;
}

void RemoveEmptyFolders(const std::vector<fs::path>& made) {
  for (auto at = made.rbegin(); at != made.rend(); ++at) {
    std::error_code ignored;
    fs::remove(*at, ignored);  // only an empty folder goes
  }
}

int Run(int argc, char** argv) {
  ardentile::InstallTiffHandlers();
  ardentile::RaiseOpenFileLimit();
  if (const auto pyramid = ardentile::RunPyramidCommand(argc, argv)) return *pyramid;

  ardentile::TCliOptions options;
  CLI::App app{
      "Ardentile: turns one very large image (TIFF, Kolor Raw .kro or headerless .raw, 8 bits a "
      "sample, up to 1,000,000 pixels a side) into a JPEG tile pyramid with the page or metadata "
      "of a web zoom viewer.",
      "ardentile-cli"};
  app.set_version_flag("--version", std::string("ardentile-cli ") + ARDENTILE_VERSION,
                       "Print the program's name and version and exit");
  app.add_option("INPUT", options.Input,
                 "The image: a TIFF (.tif, .tiff), a Kolor Raw file (.kro) or a headerless raw "
                 "file (.raw, which needs --raw-size)")
      ->required()
      ->check(CLI::ExistingFile)
      ->option_text("FILE");
  app.add_option("-o,--output", options.OutputFolder,
                 "Output folder, created when missing. Default: a new folder named after the "
                 "input, beside it (photo.tif gives photo/)")
      ->option_text("FOLDER");
  const std::map<std::string, TViewerLayout> layouts{{"panojs", TViewerLayout::PanoJS},
                                                     {"zoomify", TViewerLayout::Zoomify},
                                                     {"deepzoom", TViewerLayout::DeepZoom},
                                                     {"none", TViewerLayout::None}};
  app.add_option("--layout", options.Layout,
                 "Viewer layout: panojs (the default), zoomify, deepzoom, or none (the "
                 "full-resolution tiles only)")
      ->transform(CLI::CheckedTransformer(layouts, CLI::ignore_case))
      ->option_text("NAME");
  app.add_option("--tile-size", options.TileSize,
                 "Tile size in pixels for panojs and none: 128, 256 (the default), 512 or 1024. "
                 "zoomify and deepzoom always use 256")
      ->check(CLI::IsMember({"128", "256", "512", "1024"}))
      ->option_text("PIXELS");
  app.add_option("--quality", options.Quality,
                 "JPEG quality of the tiles, a whole number from 5 to 100 (default 90)")
      ->transform(kDecimal)
      ->check(CLI::Range(5, 100))
      ->option_text("NUMBER");
  const std::map<std::string, int> filters{
      {"nearest", 0}, {"bilinear", 1}, {"bicubic", 2}, {"lanczos", 3}};
  app.add_option("--filter", options.Filter,
                 "Resizing filter for the lower zoom levels: nearest (fastest), bilinear, "
                 "bicubic, or lanczos (the default: slowest and sharpest)")
      ->transform(CLI::CheckedTransformer(filters, CLI::ignore_case))
      ->option_text("NAME");
  std::string rawSize;
  int rawBits = 8;
  app.add_option("--raw-size", rawSize,
                 "Width and height in pixels of a headerless .raw input, as WIDTHxHEIGHT (for "
                 "example 7000x5000); they must match the file's size")
      ->option_text("WIDTHxHEIGHT");
  app.add_option("--raw-bits", rawBits, "Bits per sample of a .raw input: 8 (the default) or 16")
      ->transform(kDecimal)
      ->check(CLI::IsMember({8, 16}))
      ->option_text("BITS");
  app.add_option("--threads", options.Threads,
                 "Worker threads for the pixel work, a whole number from 0 to 256: 0 (the "
                 "default) one per core, 1 strictly sequential")
      ->transform(kDecimal)
      ->check(CLI::Range(0, 256))
      ->option_text("COUNT");
  ardentile::TInputSettings inputSettings;
  ardentile::AddInputOptions(app, inputSettings);
  ardentile::TResumeOptions resumeOptions;
  ardentile::AddResumeOptions(app, resumeOptions);
  app.footer(
      "Exit status: 0 completed, 1 failed or refused (the reason on stderr), 2 usage error, 130 "
      "stopped with Ctrl-C (the job winds down as the window's Stop does). A completed job "
      "prints the path of its page on stdout.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : kExitUsage;
  }
  if (!rawSize.empty()) {
    const auto raw = ParseRawSize(rawSize);
    if (!raw) {
      std::fprintf(stderr,
                   "--raw-size: expected WIDTHxHEIGHT in decimal digits, each at most %d, got "
                   "%s\nRun with --help for more information.\n",
                   std::numeric_limits<int32_t>::max(), rawSize.c_str());
      return kExitUsage;
    }
    options.Raw = *raw;
    options.Raw->EightBits = rawBits == 8;
  }
  if (app.count("--tile-size") > 0 &&
      (options.Layout == TViewerLayout::Zoomify || options.Layout == TViewerLayout::DeepZoom))
    std::fprintf(stderr, "ardentile-cli: --tile-size is ignored: %s tiles are always 256 pixels\n",
                 LayoutName(options.Layout));

  // A relative path needs the current folder, which may have been deleted meanwhile.
  const std::string given = options.OutputFolder.empty() ? options.Input : options.OutputFolder;
  try {
    const fs::path input = fs::absolute(options.Input).lexically_normal();
    options.Input = input.string();
    // Beside the input, in a folder of its own: two images in one folder keep their pages apart.
    options.OutputFolder =
        AbsoluteFolder(options.OutputFolder.empty() ? input.parent_path() / input.stem()
                                                    : fs::path(options.OutputFolder));
  } catch (const fs::filesystem_error& error) {
    std::fprintf(stderr, "ardentile-cli: cannot find the current folder for %s: %s\n",
                 given.c_str(), error.code().message().c_str());
    return kExitFailed;
  }

  ardentile::TCliHost host(options, stderr);
  ardentile::TVorel vorel;
  if (!ardentile::CheckInputFile(vorel, options.Input, host, host, 0, 0,
                                 ardentile::InputPolicy(inputSettings))) {
    if (host.MessagesShown() == 0)
      std::fprintf(stderr, "ardentile-cli: %s is not an image this program can read\n",
                   options.Input.c_str());
    return kExitFailed;
  }
  // Only an input that was accepted gets its output folder.
  std::error_code error;
  const std::vector<fs::path> made = CreateFolder(options.OutputFolder, error);
  if (error) {
    RemoveEmptyFolders(made);
    std::fprintf(stderr, "ardentile-cli: cannot create the output folder %s: %s\n",
                 options.OutputFolder.c_str(), error.message().c_str());
    return kExitFailed;
  }
  ardentile::ApplyInputSettings(inputSettings, vorel);
  ardentile::TTilingJob job(vorel, host);
  job.Threads = options.Threads;
  job.Part = resumeOptions.Part();
  job.edtTXChange(options.TileSize);
  host.SetStopSink(&job.StopRequested);
  ardentile::InstallInterruptHandler();
  const int messagesBefore = host.MessagesShown();
  job.btnTileClick();
  host.Finish();

  switch (job.LastOutcome()) {
    case ardentile::TJobOutcome::Completed: {
      // A message during the job (a line that could not be read, say) leaves a partial
      // pyramid: not a success, and no page for a script to take as one.
      if (host.MessagesShown() > messagesBefore) return kExitFailed;
      if (job.Part.IsShard()) return kExitCompleted;  // the page comes with the merge
      const std::string page = ardentile::ViewPageName(options.Layout);
      if (std::printf("%s%s\n", job.OutputDir.c_str(), page.c_str()) < 0 ||
          std::fflush(stdout) != 0) {
        std::fprintf(stderr, "ardentile-cli: cannot write the page's path to stdout: %s\n",
                     std::strerror(errno));
        return kExitFailed;
      }
      return kExitCompleted;
    }
    case ardentile::TJobOutcome::Aborted:
      return kExitStopped;
    case ardentile::TJobOutcome::Refused:
    case ardentile::TJobOutcome::OpenFailed:
      RemoveEmptyFolders(made);
      return kExitFailed;
    default:
      return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away (a closed pipe on stderr or stdout) must not end the job: the
  // write fails instead, and the job goes on.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ardentile-cli: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "ardentile-cli: an unexpected error ended the program\n");
  }
  return kExitFailed;
}
