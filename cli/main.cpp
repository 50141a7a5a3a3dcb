// ardentile-cli: the tiling job from the command line, with the window's defaults.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "cli/CliHost.h"
#include "cli/InputOptions.h"
#include "engine/StripFiles.h"
#include "engine/TilingJob.h"
#include "source/InputCheck.h"
#include "source/VorelManager.h"

namespace {

using ardentile::TViewerLayout;

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

std::string AbsoluteFolder(const std::string& folder) {
  if (folder.empty()) return folder;
  std::string text = std::filesystem::absolute(folder).lexically_normal().string();
  if (text.back() != '/') text += '/';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  ardentile::InstallTiffHandlers();
  ardentile::RaiseOpenFileLimit();

  ardentile::TCliOptions options;
  CLI::App app{
      "Ardentile: turns one very large image (TIFF, Kolor Raw .kro or headerless .raw, 8 bits a "
      "sample, up to 1,000,000 pixels a side) into a JPEG tile pyramid with the page or metadata "
      "of a web zoom viewer.",
      "ardentile-cli"};
  app.add_option("INPUT", options.Input, "Input image: .tif/.tiff, .kro or .raw")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("-o,--output", options.OutputFolder,
                 "Output folder, created when missing (default: the input's folder)");
  const std::map<std::string, TViewerLayout> layouts{{"panojs", TViewerLayout::PanoJS},
                                                     {"zoomify", TViewerLayout::Zoomify},
                                                     {"deepzoom", TViewerLayout::DeepZoom},
                                                     {"none", TViewerLayout::None}};
  app.add_option("--layout", options.Layout,
                 "Viewer layout: panojs (default), zoomify, deepzoom, or none (full-resolution "
                 "tiles only)")
      ->transform(CLI::CheckedTransformer(layouts, CLI::ignore_case));
  app.add_option("--tile-size", options.TileSize,
                 "Tile size for panojs and none: 128, 256 (default), 512 or 1024; zoomify and "
                 "deepzoom always use 256")
      ->check(CLI::IsMember({"128", "256", "512", "1024"}));
  app.add_option("--quality", options.Quality, "JPEG quality, 5 to 100 (default 100)")
      ->check(CLI::Range(5, 100));
  const std::map<std::string, int> filters{
      {"nearest", 0}, {"bilinear", 1}, {"bicubic", 2}, {"lanczos", 3}};
  app.add_option("--filter", options.Filter,
                 "Resizing filter for the lower zoom levels: nearest (default, fastest), "
                 "bilinear, bicubic, lanczos (slowest)")
      ->transform(CLI::CheckedTransformer(filters, CLI::ignore_case));
  std::string rawSize;
  int rawBits = 8;
  app.add_option("--raw-size", rawSize,
                 "Width and height of a headerless .raw input, as WIDTHxHEIGHT; they must match "
                 "the file's size");
  app.add_option("--raw-bits", rawBits, "Bits per sample of a .raw input: 8 (default) or 16")
      ->check(CLI::IsMember({8, 16}));
  app.add_option("--threads", options.Threads,
                 "Worker threads for pixel work: 0 (default) one per core, 1 strictly sequential")
      ->check(CLI::Range(0, 256));
  ardentile::TInputSettings inputSettings;
  ardentile::AddInputOptions(app, inputSettings);
  app.footer(
      "Exit status: 0 completed, 1 failed or refused (the reason on stderr), 2 usage error, 130 "
      "stopped with Ctrl-C (the job winds down as the window's Stop does).");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : kExitUsage;
  }
  if (!rawSize.empty()) {
    ardentile::TRawAnswer raw;
    char separator = 0;
    if (std::sscanf(rawSize.c_str(), "%d%c%d", &raw.Width, &separator, &raw.Height) != 3 ||
        (separator != 'x' && separator != 'X') || raw.Width < 0 || raw.Height < 0) {
      std::fprintf(stderr, "--raw-size: expected WIDTHxHEIGHT, got %s\n", rawSize.c_str());
      return kExitUsage;
    }
    raw.EightBits = rawBits == 8;
    options.Raw = raw;
  }
  options.Input = std::filesystem::absolute(options.Input).lexically_normal().string();
  options.OutputFolder = AbsoluteFolder(options.OutputFolder);
  if (!options.OutputFolder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.OutputFolder, error);
    if (error) {
      std::fprintf(stderr, "ardentile-cli: cannot create the output folder %s: %s\n",
                   options.OutputFolder.c_str(), error.message().c_str());
      return kExitFailed;
    }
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
  ardentile::ApplyInputSettings(inputSettings, vorel);
  ardentile::TTilingJob job(vorel, host);
  job.Threads = options.Threads;
  job.edtTXChange(options.TileSize);
  host.SetStopSink(&job.StopRequested);
  ardentile::InstallInterruptHandler();
  const int messagesBefore = host.MessagesShown();
  job.btnTileClick();
  host.Finish();

  switch (job.LastOutcome()) {
    case ardentile::TJobOutcome::Completed: {
      const std::string page = ardentile::ViewPageName(options.Layout);
      std::printf("%s%s\n", job.OutputDir.c_str(), page.c_str());
      // A line that could not be read leaves a partial image behind: not a success.
      return host.MessagesShown() > messagesBefore ? kExitFailed : kExitCompleted;
    }
    case ardentile::TJobOutcome::Aborted:
      return kExitStopped;
    default:
      return kExitFailed;
  }
}
