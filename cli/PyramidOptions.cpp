/*
 * Turns the arguments for a layout built from pixels into one job and an exit status. A first scan
 * of the raw arguments finds the layout; without a match nothing is parsed and the caller gets
 * nullopt. Otherwise CLI11 fills the job settings, the checks that depend on the layout's limits
 * follow, and the paths are made absolute. The input is then checked through the same host and
 * TVorel that the job runs with. Usage errors are told on stderr and end the run before the input
 * is checked.
 */
#include "cli/PyramidOptions.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "cli/CliHost.h"
#include "engine/PyramidJob.h"
#include "layouts/PyramidLayout.h"
#include "raster/TileFormat.h"
#include "source/InputCheck.h"

namespace ardentile {
namespace {

// Scripts read these values, and the help footer spells them out, so both must change together.
// 130 follows the shell convention of 128 plus the signal number, SIGINT being 2.
constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

// The value of --layout, as `--layout X` or `--layout=X`; empty when absent.
std::string LayoutArgument(int argc, char** argv) {
  // Runs before the real parser exists, so it knows the two spellings of this one option and
  // ignores everything else. A later --layout replaces an earlier one.
  std::string value;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--layout" && i + 1 < argc) value = argv[i + 1];
    // rfind with position 0 can match at the start only, which makes it a prefix test; 9 is the
    // length of "--layout=".
    if (arg.rfind("--layout=", 0) == 0) value = arg.substr(9);
  }
  return value;
}

// "white", "black", "#rrggbb" or "rrggbb".
bool ParseColour(std::string text, std::array<uint8_t, 3>& colour) {
  // The two names are matched in lower case only, while hex digits may be in either case. On a
  // false return the colour is left as it was.
  if (text == "white") {
    colour = {255, 255, 255};
    return true;
  }
  if (text == "black") {
    colour = {0, 0, 0};
    return true;
  }
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  // Checking length and digits first keeps std::stoi from throwing on text that is no number, and
  // from taking a sign or a 0x prefix as part of a pair.
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  // Each pair of digits is one channel: "#ff8000" has lost its # by now, and "ff", "80", "00" give
  // 255, 128, 0.
  for (int i = 0; i < 3; ++i)
    colour[static_cast<std::size_t>(i)] = static_cast<uint8_t>(
        std::stoi(text.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16));
  return true;
}

}  // namespace

// The caller must pass the untouched arguments, as they are read three times: for the layout, for
// the options refused here and by the parser. An empty optional means that nothing was printed or
// done; any value is the final exit status.
std::optional<int> RunPyramidCommand(int argc, char** argv) {
  const TPyramidLayout* chosen = FindPyramidLayout(LayoutArgument(argc, argv));
  if (chosen == nullptr) return std::nullopt;
  // Their levels are made from bands of pixels kept in memory, which a run that starts part
  // way through would have to rebuild first.
  for (int i = 1; i < argc; ++i) {
    // Both spellings are caught, "--shard 3/8" as an equal argument and "--shard=3/8" by its first
    // eight characters, "--shard=". The parser below does not define these options, so without
    // this loop they would get its general complaint instead of this reason.
    const std::string_view argument = argv[i];
    for (const std::string_view option : {"--resume", "--shard", "--merge"})
      if (argument == option ||
          argument.substr(0, option.size() + 1) == std::string(option) + "=") {
        std::fprintf(stderr, "ardentile-cli: %s is not available for the %s layout yet\n",
                     std::string(option).c_str(), std::string(chosen->Name()).c_str());
        return 2;
      }
  }

  // The parser writes straight into these variables through references, so they must outlive
  // app.parse, and the values they hold before it are the defaults. Background and raw size stay
  // text until they are converted after parsing.
  TJobSettings settings;
  std::string input, output, background = "white", rawSize;
  int rawBits = 8;
  std::string layoutNames, formatNames;
  for (const TPyramidLayout* layout : PyramidLayouts())
    layoutNames += (layoutNames.empty() ? "" : "|") + std::string(layout->Name());
  for (const TTileFormat* format : TileFormats())
    formatNames += (formatNames.empty() ? "" : "|") + std::string(format->Name());

  CLI::App app{
      "Ardentile: turns one very large image into a tile pyramid of today's web "
      "viewers: Deep Zoom (.dzi), static IIIF (2.1 or 3.0) or XYZ tiles, every level "
      "made from the pixels of the level above.",
      "ardentile-cli"};
  app.add_option("INPUT", input, "Input image: .tif/.tiff, .kro or .raw")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("-o,--output", output,
                 "Output folder, created when missing (default: the input's name beside it); "
                 "with --container zip the archive is this path plus .zip");
  // Bound again although the layout is already known, since the parser would otherwise refuse
  // --layout as an unknown argument.
  app.add_option("--layout", settings.Layout, "Layout: " + layoutNames)->required();
  app.add_option("--tile-size", settings.TileSize,
                 "Tile size: dzi 16 to 4096 (default 254), iiif 16 to 4096 (default 512), xyz "
                 "always 256");
  app.add_option("--overlap", settings.Overlap,
                 "Pixels each dzi tile reaches into its neighbours, 0 to 8 (default 1)");
  app.add_option("--quality", settings.Quality, "JPEG and WebP quality, 1 to 100 (default 90)")
      ->check(CLI::Range(1, 100));
  // The transformer swaps the name for its number before the value is stored, so "Lanczos" becomes
  // 3. These numbers are what the job receives as its filter.
  const std::map<std::string, int> filters{
      {"nearest", 0}, {"bilinear", 1}, {"bicubic", 2}, {"lanczos", 3}};
  app.add_option("--filter", settings.Filter,
                 "Filter of the lower levels: nearest, bilinear, bicubic, lanczos (default, "
                 "Lanczos-3)")
      ->transform(CLI::CheckedTransformer(filters, CLI::ignore_case));
  // A CLI11 check answers with an empty string to accept a value and with the error text to refuse
  // it.
  app.add_option("--format", settings.Format, "Tile format: " + formatNames + " (default jpeg)")
      ->check([](const std::string& name) {
        return FindTileFormat(name) != nullptr ? std::string() : "unknown tile format " + name;
      });
  const std::map<std::string, TChroma> chromas{{"420", TChroma::Sub420}, {"444", TChroma::Full444}};
  app.add_option("--chroma", settings.Chroma,
                 "JPEG chroma: 420 (default) or 444 (keeps fine colour edges)")
      ->transform(CLI::CheckedTransformer(chromas));
  const std::map<std::string, TContainer> containers{{"folder", TContainer::Folder},
                                                     {"zip", TContainer::Zip}};
  app.add_option("--container", settings.Container,
                 "folder (default) or zip: the whole output as one OUTPUT.zip, tiles stored")
      ->transform(CLI::CheckedTransformer(containers, CLI::ignore_case));
  app.add_option("--iiif-version", settings.IiifVersion, "IIIF Image API version: 3 (default) or 2")
      ->check(CLI::IsMember({2, 3}));
  app.add_option("--iiif-id", settings.IiifId,
                 "The IIIF id tile requests are built on, a URL without trailing slash "
                 "(default: the folder the page is served from)");
  app.add_option("--background", background,
                 "Colour of padding and of transparency where tiles have no alpha: white "
                 "(default), black or #rrggbb");
  app.add_option("--raw-size", rawSize,
                 "Width and height of a headerless .raw input, WIDTHxHEIGHT");
  app.add_option("--raw-bits", rawBits, "Bits per sample of a .raw input: 8 (default) or 16")
      ->check(CLI::IsMember({8, 16}));
  app.add_option("--threads", settings.Threads,
                 "Worker threads: 0 (default) one per core, 1 strictly sequential")
      ->check(CLI::Range(0, 256));
  app.footer(
      "Exit status: 0 completed, 1 failed (the reason on stderr), 2 usage error, 130 stopped "
      "with Ctrl-C. Prints the page to open (or the zip file) when done.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also throws for --help, where exit prints the help and returns 0. Its various non-zero
    // codes are folded into the single usage status.
    const int code = app.exit(error);
    return code == 0 ? 0 : kExitUsage;
  }
  const auto usage = [](const std::string& text) {
    std::fprintf(stderr, "ardentile-cli: %s\n", text.c_str());
    return kExitUsage;
  };
  // These ranges depend on the layout, so they are checked here and not by the parser. A tile size
  // of 0 and an overlap of -1 mean that the layout's default applies, and so skip the test.
  const TLayoutLimits limits = chosen->Limits();
  if (settings.TileSize != 0 &&
      (settings.TileSize < limits.MinTileSize || settings.TileSize > limits.MaxTileSize))
    return usage("--tile-size for " + std::string(chosen->Name()) + " is " +
                 std::to_string(limits.MinTileSize) + " to " + std::to_string(limits.MaxTileSize));
  // The negative test comes before the cast to unsigned, which would turn -5 into a huge number.
  if (settings.Overlap != -1 &&
      (settings.Overlap < 0 || static_cast<uint32_t>(settings.Overlap) > limits.MaxOverlap))
    return usage("--overlap for " + std::string(chosen->Name()) + " is 0 to " +
                 std::to_string(limits.MaxOverlap));
  if (!ParseColour(background, settings.Background))
    return usage("--background: expected white, black or #rrggbb, got " + background);
  // The layout's own name replaces the typed text, so the comparison with "iiif" below does not
  // depend on how it was typed.
  settings.Layout = std::string(chosen->Name());
  if (settings.Layout != "iiif" && (app.count("--iiif-version") || app.count("--iiif-id")))
    return usage("--iiif-version and --iiif-id are for --layout iiif");

  TCliOptions host_options;
  if (!rawSize.empty()) {
    TRawAnswer raw;
    char separator = 0;
    // All three conversions must succeed: "7000x5000" gives 7000, 'x' and 5000, while "7000" gives
    // one and is refused.
    if (std::sscanf(rawSize.c_str(), "%d%c%d", &raw.Width, &separator, &raw.Height) != 3 ||
        (separator != 'x' && separator != 'X') || raw.Width < 0 || raw.Height < 0)
      return usage("--raw-size: expected WIDTHxHEIGHT, got " + rawSize);
    // The bit depth travels with the raw answer, so --raw-bits has no effect without --raw-size.
    raw.EightBits = rawBits == 8;
    host_options.Raw = raw;
  }
  settings.Input = std::filesystem::absolute(input).lexically_normal();
  // Without -o, /data/photo.tif gives /data/photo.
  settings.Output = output.empty() ? settings.Input.parent_path() / settings.Input.stem()
                                   : std::filesystem::absolute(output).lexically_normal();
  // A path typed with a trailing slash, such as /out/, has no last name; its parent is /out, which
  // does.
  if (!settings.Output.has_filename()) settings.Output = settings.Output.parent_path();
  host_options.Input = settings.Input.string();
  host_options.OutputFolder = settings.Output.string();
  host_options.Threads = settings.Threads;

  TCliHost host(host_options, stderr);
  TVorel vorel;
  // The general message is printed only when the host has shown none, so that a more exact reason
  // is not followed by a vaguer one.
  if (!CheckInputFile(vorel, host_options.Input, host, host, 0, 0)) {
    if (host.MessagesShown() == 0)
      std::fprintf(stderr, "ardentile-cli: %s is not an image this program can read\n",
                   host_options.Input.c_str());
    return kExitFailed;
  }
  TPyramidJob job(vorel, host, settings);
  // The stop flag belongs to the job, so the job must exist first. Connecting it before the
  // handler is installed means that Ctrl-C has a flag to reach from the start.
  host.SetStopSink(&job.StopRequested);
  InstallInterruptHandler();
  job.Run();
  host.Finish();
  switch (job.Outcome()) {
    case TJobOutcome::Completed:
      // A job without a page to open reports its output path instead.
      std::printf("%s\n",
                  (job.PagePath().empty() ? job.OutputPath() : job.PagePath()).string().c_str());
      return kExitCompleted;
    case TJobOutcome::Aborted:
      return kExitStopped;
    default:
      return kExitFailed;
  }
}

}  // namespace ardentile
