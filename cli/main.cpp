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
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Failure.h"
#include "cli/Batch.h"
#include "cli/CliHost.h"
#include "cli/InputOptions.h"
#include "cli/LayoutOptions.h"
#include "cli/ResumeOptions.h"
#include "cli/TerminalText.h"
#include "engine/JobSettings.h"
#include "engine/RunJob.h"
#include "engine/StripFiles.h"
#include "layouts/JobFiles.h"
#include "layouts/Layout.h"
#include "layouts/SziSink.h"
#include "raster/Resample.h"
#include "raster/TileFormat.h"
#include "source/InputCheck.h"
#include "source/InputReader.h"
#include "source/VorelManager.h"
#include "source/VorelUtils.h"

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

// The folder as an absolute text ending in the separator.
std::string AbsoluteFolder(const fs::path& folder) {
  std::string text = fs::absolute(folder).lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// The folder and those above it that do not exist yet, outermost first.
std::vector<fs::path> MissingFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder.lexically_normal(); !at.empty(); at = at.parent_path()) {
    if (at.filename().empty()) at = at.parent_path();
    std::error_code ignored;
    if (fs::exists(at, ignored) || at == at.parent_path()) break;
    missing.insert(missing.begin(), at);
  }
  return missing;
}

// Creates the folder and the missing ones above it; gives the folders it made, outermost
// first, so that a job that never starts can take them away again.
std::vector<fs::path> CreateFolder(const fs::path& folder, std::error_code& error) {
  std::vector<fs::path> made;
  for (const fs::path& at : MissingFolders(folder)) {
    const bool created = fs::create_directory(at, error);
    if (error) break;
    // Another run (a shard, say) may have made it meanwhile: it is not ours to remove.
    if (!created) continue;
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

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One of a few names, in any case, given to the option as its number; a wrong one is answered
// with the names allowed.
template <typename T>
CLI::Validator OneOf(std::vector<std::pair<std::string, T>> names) {
  return CLI::Validator(
      [names](std::string& text) -> std::string {
        std::string allowed;
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (names[i].first == Lower(text)) {
            text = std::to_string(static_cast<int>(names[i].second));
            return {};
          }
          allowed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i].first;
        }
        return "expected " + allowed + ", got \"" + text + "\"";
      },
      "");
}

// Edits to turn one text into the other.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The first argument that looks like an option the program does not have, with the known
// option it most likely meant; empty when there is none. Checked before parsing, as the parser
// would take such an option's value for an input and complain of that instead.
std::string UnknownOption(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    if (app.get_option_no_throw(name) != nullptr) continue;
    std::string nearest;
    std::size_t best = name.size() / 3 + 1;
    for (const CLI::Option* option : app.get_options())
      for (const std::string& known : option->get_lnames())
        if (const std::size_t d = EditDistance(name, "--" + known); d < best)
          best = d, nearest = "--" + known;
    return "unknown option " + name + (nearest.empty() ? "" : " (did you mean " + nearest + "?)");
  }
  return {};
}

// Every option of every layout, as given.
struct TCommandLine {
  std::vector<std::string> Inputs;
  std::string Output;
  bool Replace = false;  // the pyramid of another image in the output folder may go
  // The layout every deep-zoom viewer reads; the window keeps its own default.
  std::string Layout = "dzi";
  uint32_t TileSize = 0;  // 0: the layout's default
  int Quality = 90;
  int Filter = 3;       // Lanczos
  std::string RawSize;  // WIDTHxHEIGHT as given
  int RawBits = 8;
  std::optional<ardentile::TRawAnswer> Raw;
  int Threads = 0;
  ardentile::TInputSettings Input;
  ardentile::TResumeOptions Resume;
  // The options of the layouts built from pixels.
  ardentile::TJobSettings Pyramid;
  std::string SkipBlanks;  // --skip-blanks's threshold as given; empty for its default
  // The layouts' own options, by name: the words given, and the flags.
  std::map<std::string, std::string> Own;
  std::map<std::string, bool> OwnFlags;
};

// The page path on stdout, which a script waits for; false when it could not be written.
bool PrintPage(const std::string& page) {
  if (std::printf("%s\n", ardentile::TerminalText(page).c_str()) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "ardentile-cli: cannot write the page's path to stdout: %s\n",
                 std::strerror(errno));
    return false;
  }
  return true;
}

ardentile::TImageResult Failed(const fs::path& input, std::string reason) {
  return {input, ardentile::TImageOutcome::Failed, std::move(reason)};
}

// The job's settings for one image: the options of its layout, its input and output.
ardentile::TJobSettings ImageSettings(const TCommandLine& line, const ardentile::TBatchItem& item,
                                      bool pixels) {
  // The layouts built from tiles take none of the pixel layouts' options.
  ardentile::TJobSettings settings = pixels ? line.Pyramid : ardentile::TJobSettings{};
  settings.Input = item.Input;
  settings.InputPart = ardentile::InputPart(line.Input);
  settings.Output = pixels ? item.Output : fs::path(AbsoluteFolder(item.Output));
  settings.Layout = line.Layout;
  settings.TileSize = line.TileSize;
  settings.Quality = line.Quality;
  settings.Filter = line.Filter;
  settings.Threads = line.Threads;
  if (pixels) settings.Background = line.Input.Background;
  // Every layout goes into a folder or a zip.
  settings.Container = line.Pyramid.Container;
  settings.WritesPage = line.Pyramid.WritesPage;
  settings.Title = line.Pyramid.Title;
  settings.Attribution = line.Pyramid.Attribution;
  settings.WritesProperties = line.Pyramid.WritesProperties;
  settings.SkipBlanks = line.Pyramid.SkipBlanks;
  // A job that fails before its first tile takes back what it made.
  settings.TakeBackWhenUnused = true;
  if (!line.Replace)
    settings.OtherImageAdvice =
        "Give this image another folder with -o, or add --replace to replace that pyramid.";
  return settings;
}

// Checks the input and sets it up for the job; the failure when it is not an image this
// program can read.
std::optional<ardentile::TImageResult> OpenInput(const TCommandLine& line,
                                                 const ardentile::TBatchItem& item,
                                                 const std::string& path, ardentile::TCliHost& host,
                                                 ardentile::TVorel& vorel) {
  host.SetCheckingInput(true);
  const bool accepted =
      ardentile::CheckInputFile(vorel, path, host, host, ardentile::InputPolicy(line.Input));
  host.SetCheckingInput(false);
  if (!accepted) {
    const std::string reason = "is not an image this program can read";
    if (host.MessagesShown() == 0)
      std::fprintf(stderr, "ardentile-cli: %s %s\n", ardentile::TerminalText(path).c_str(),
                   reason.c_str());
    return Failed(item.Input, host.FirstMessage().empty() ? "not an image this program can read"
                                                          : host.FirstMessage());
  }
  ardentile::ApplyInputSettings(line.Input, vorel);
  return std::nullopt;
}

// Makes the output folder of a job from tiles (for a zip, the folder it goes in). The folders
// made; when one cannot be, those are removed again and `failure` says why.
std::vector<fs::path> CreateOutputFolder(const ardentile::TJobSettings& settings,
                                         std::string& failure) {
  const bool zip = settings.Container != ardentile::TContainer::Folder;
  std::error_code error;
  std::vector<fs::path> made =
      CreateFolder(zip ? settings.Output.parent_path().parent_path() : settings.Output, error);
  if (error) {
    RemoveEmptyFolders(made);
    failure = ardentile::FailureText({.Action = "Cannot create folder",
                                      .Path = settings.Output.string(),
                                      .Reason = error.message()});
    std::fprintf(stderr, "ardentile-cli: %s\n", ardentile::TerminalText(failure).c_str());
  }
  return made;
}

// Runs the job, its elapsed time added to its last status. A failed job ends on its failure
// status whatever its layout (the layouts from tiles leave their last progress line, which the
// window keeps); one that can go on from where it ended says how.
ardentile::TJobResult RunTimedJob(const ardentile::TJobSettings& settings, ardentile::TVorel& vorel,
                                  ardentile::TCliHost& host, const ardentile::TJobPart& part,
                                  const std::string& resumeHint) {
  const int64_t start = ardentile::TCliHost::NowMs();
  ardentile::TJobResult result = ardentile::RunJob(settings, vorel, host, part);
  constexpr std::string_view kFailed = "Tiling failed";
  if (result.Outcome == ardentile::TJobOutcome::Failed && !host.Status().starts_with(kFailed))
    host.ShowStatus(std::string(kFailed));
  host.AppendToStatus(". Elapsed time : " +
                      ardentile::FormatElapsed(ardentile::TCliHost::NowMs() - start));
  host.Finish();
  if (result.Resumable) {
    std::fprintf(stderr, "%s\n", resumeHint.c_str());
    std::fflush(stderr);
  }
  return result;
}

// How to go on from a job that stopped or failed: the same command, or in a batch this image's
// own.
std::string ResumeHint(const TCommandLine& line, const ardentile::TBatchItem& item) {
  if (line.Inputs.size() == 1)
    return line.Resume.Resume ? "Run the same command again to continue."
                              : "Run the same command with --resume to continue.";
  return "To continue this image, run it alone with -o " + item.Output.string() +
         ", the same options and --resume.";
}

// What became of the image; prints the page path when its job completed, and takes back the
// folders made for a job that failed once it has left them empty.
ardentile::TImageResult ImageResult(const ardentile::TJobResult& result,
                                    const ardentile::TBatchItem& item,
                                    const ardentile::TJobPart& part,
                                    const std::vector<fs::path>& made) {
  switch (result.Outcome) {
    case ardentile::TJobOutcome::Completed:
      // A shard's page comes with the merge.
      if (!part.IsShard() &&
          !PrintPage((result.Page.empty() ? result.Output : result.Page).string()))
        return Failed(item.Input, "cannot write the page's path to stdout");
      return {item.Input, ardentile::TImageOutcome::Completed, {}};
    case ardentile::TJobOutcome::Aborted:
      return {item.Input, ardentile::TImageOutcome::Stopped, {}};
    default:
      RemoveEmptyFolders(made);
      return Failed(item.Input, result.Reason.empty() ? "Tiling failed" : result.Reason);
  }
}

// Checks the input and runs the job of one image; prints the page path when it completed.
ardentile::TImageResult RunImage(const TCommandLine& line, const ardentile::TBatchItem& item,
                                 const std::string& label) {
  const ardentile::TLayout& layout = *ardentile::FindLayout(line.Layout);
  const bool pixels = layout.LevelOrigin() == ardentile::TLevelOrigin::Pixels;
  ardentile::TCliOptions options;
  options.Input = item.Input.string();
  options.LowerLevels = layout.Choice() != TViewerLayout::None;
  options.Raw = line.Raw;

  ardentile::TCliHost host(options, stderr);
  host.SetImageLabel(label);
  ardentile::TVorel vorel;
  if (auto failed = OpenInput(line, item, options.Input, host, vorel)) return std::move(*failed);

  const ardentile::TJobSettings settings = ImageSettings(line, item, pixels);
  // Only an input that was accepted gets its output folder: a job from tiles has it made here,
  // a job from pixels makes its own. The folders made for a job that fails go once it has
  // left them empty.
  std::vector<fs::path> made = MissingFolders(item.Output);
  if (!pixels) {
    std::string failure;
    made = CreateOutputFolder(settings, failure);
    if (!failure.empty()) return Failed(item.Input, failure);
  }
  const ardentile::TJobPart part = line.Resume.Part();
  return ImageResult(RunTimedJob(settings, vorel, host, part, ResumeHint(line, item)), item, part,
                     made);
}

// The options of the input, the output and the run.
void AddFileOptions(CLI::App& app, TCommandLine& line) {
  app.add_option("INPUT", line.Inputs,
                 "The images, read by their content: " + ardentile::ReadableFormats() +
                     " files (a headerless raw file needs --raw-size)")
      ->required()
      ->check(CLI::ExistingFile)
      ->option_text("FILE...");
  app.add_option(
         "-o,--output", line.Output,
         "Output folder, created when missing. Default: a new folder named after the "
         "input, beside it (photo.tif gives photo/; an input without an extension, "
         "scan, gives scan.tiles/). With several inputs, each goes to "
         "FOLDER/NAME/. With --container zip the archive is the folder's path plus .zip; an "
         "output ending in .zip is that archive")
      ->option_text("FOLDER");
  app.add_flag("--replace", line.Replace,
               "Replace the pyramid of another image that the output folder holds; without it "
               "such a folder is refused. A run of the same image replaces its own pyramid "
               "whatever the settings");
}

// The layout and what every layout takes, described and checked by the layouts' limits.
void AddLayoutOptions(CLI::App& app, TCommandLine& line) {
  std::vector<std::string> names;
  for (const ardentile::TLayout* layout : ardentile::Layouts()) names.emplace_back(layout->Name());
  const std::string layoutList = ardentile::JoinNames(names, ", ");
  app.add_option("--layout", line.Layout,
                 "Layout: " + ardentile::LayoutHelp(ardentile::Layouts(), line.Layout))
      ->transform(CLI::Validator(
          [layoutList](std::string& text) -> std::string {
            text = Lower(text);
            if (ardentile::FindLayout(text) == nullptr)
              return "unknown layout \"" + text + "\": expected one of " + layoutList;
            return {};
          },
          ""))
      ->option_text("NAME");
  app.add_option("--tile-size", line.TileSize,
                 "Tile size in pixels. " + ardentile::TileSizeHelp(ardentile::Layouts()))
      ->transform(kDecimal)
      ->option_text("PIXELS");
  const auto [minQuality, maxQuality] = ardentile::QualityRange(ardentile::Layouts());
  app.add_option("--quality", line.Quality,
                 "JPEG (and WebP) quality of the tiles, a whole number " +
                     ardentile::QualityHelp(ardentile::Layouts(), line.Quality))
      ->transform(kDecimal)
      ->check(CLI::Range(minQuality, maxQuality))
      ->option_text("NUMBER");
  std::vector<std::pair<std::string, int>> filters;
  for (const char* filter : ardentile::kFilterNames)
    filters.emplace_back(filter, static_cast<int>(filters.size()));
  app.add_option("--filter", line.Filter,
                 "Resizing filter for the lower zoom levels: nearest (fastest), bilinear, "
                 "bicubic, or lanczos (the default: slowest and sharpest); for label images, mode "
                 "or median: each pixel the most frequent or the middle one of those it stands "
                 "for, never a blend")
      ->transform(OneOf(filters))
      ->option_text("NAME");
}

// The help of an option, after the layouts that take it unless every one does.
std::string HelpFor(ardentile::TLayoutOption option, std::string text) {
  const std::string layouts = ardentile::OnlyFor(ardentile::Layouts(), option);
  if (layouts.empty() && !text.empty())
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return layouts + text;
}

// The tile format, checked against the formats there are.
void AddFormatOption(CLI::App& app, TCommandLine& line) {
  std::string formatNames;
  for (const ardentile::TTileFormat* format : ardentile::TileFormats())
    formatNames += (formatNames.empty() ? "" : ", ") + std::string(format->Name());
  app.add_option("--format", line.Pyramid.Format,
                 HelpFor(ardentile::TLayoutOption::Format,
                         "tile format, " + formatNames +
                             " (default jpeg). png and webp tiles keep the input's transparency"))
      ->transform(CLI::Validator(
          [formatNames](std::string& text) -> std::string {
            text = Lower(text);
            return ardentile::FindTileFormat(text) != nullptr
                       ? std::string()
                       : "unknown tile format \"" + text + "\": expected one of " + formatNames;
          },
          ""))
      ->option_text("NAME");
}

// The options only some layouts take, each said to be for those.
void AddPixelOptions(CLI::App& app, TCommandLine& line) {
  using ardentile::TLayoutOption;
  AddFormatOption(app, line);
  const std::vector<std::pair<std::string, ardentile::TChroma>> chromas{
      {"420", ardentile::TChroma::Sub420}, {"444", ardentile::TChroma::Full444}};
  app.add_option("--chroma", line.Pyramid.Chroma,
                 HelpFor(TLayoutOption::Chroma,
                         "colour detail of JPEG tiles, 420 (the default) or 444 (keeps fine colour "
                         "edges)"))
      ->transform(OneOf(chromas))
      ->option_text("420|444");
  const std::vector<std::pair<std::string, ardentile::TContainer>> containers{
      {"folder", ardentile::TContainer::Folder},
      {"zip", ardentile::TContainer::Zip},
      {"szi", ardentile::TContainer::Szi}};
  app.add_option("--container", line.Pyramid.Container,
                 HelpFor(TLayoutOption::Container,
                         "folder (the default), or zip: the whole output as one FOLDER.zip, tiles "
                         "stored as they are; or, for dzi, szi: FOLDER.szi holding "
                         "NAME/NAME.dzi and NAME/NAME_files/ alone, as slide servers read it"))
      ->transform(OneOf(containers))
      ->option_text("folder|zip|szi");
  // --page is the TIFF page an input is read from.
  const std::vector<std::pair<std::string, bool>> pages{{"page", true}, {"none", false}};
  app.add_option("--viewer", line.Pyramid.WritesPage,
                 "page (the default): the layout's viewer page beside its tiles, or none: the "
                 "tiles and descriptors alone, for a viewer of your own (every layout)")
      ->transform(OneOf(pages))
      ->option_text("page|none");
  app.add_option("--title", line.Pyramid.Title,
                 "The title of the viewer page, instead of the image's name and size (every "
                 "layout's page)")
      ->type_name("TEXT");
  app.add_flag("--properties", line.Pyramid.WritesProperties,
               "Write the input's size, format, bits, colour profile, orientation and metadata "
               "as NAME.properties.json beside the descriptor (dzi, iiif, xyz, google)");
  app.add_option("--skip-blanks", line.SkipBlanks,
                 "Leave out the tiles whose pixels all lie within THRESHOLD (0 to 255, 5 when not "
                 "given) of the background, or are transparent (dzi, iiif, xyz, google; our pages "
                 "draw the background there, other viewers show a gap)")
      ->expected(0, 1)
      ->option_text("[=THRESHOLD]");
  app.add_option("--attribution", line.Pyramid.Attribution,
                 "A line of credit or copyright shown below the image on the viewer page (every "
                 "layout's page)")
      ->type_name("TEXT");
}

// What the help shows for an own option's value: its words, its name, or NUMBER.
std::string ValueText(const ardentile::TLayoutOwnOption& option) {
  if (!option.ValueName.empty()) return option.ValueName;
  if (option.Kind == ardentile::TOwnOptionKind::Number) return "NUMBER";
  std::string values;
  for (const std::string& value : option.Values) values += (values.empty() ? "" : "|") + value;
  return values;
}

// The options layouts declare for themselves, each described by its declarations.
void AddOwnOptions(CLI::App& app, TCommandLine& line) {
  using ardentile::TOwnOptionKind;
  for (const ardentile::TLayoutOwnOption& option : ardentile::OwnOptionsOf(ardentile::Layouts())) {
    const std::string help = ardentile::OwnOptionHelp(ardentile::Layouts(), option.Name);
    if (option.Flag()) {
      app.add_flag("--" + option.Name, line.OwnFlags[option.Name], help);
      continue;
    }
    CLI::Option* added = app.add_option("--" + option.Name, line.Own[option.Name], help);
    added->option_text(ValueText(option));
    if (option.Kind == TOwnOptionKind::Word)
      added->transform([](std::string text) { return Lower(text); }, "");
    if (option.Kind == TOwnOptionKind::Number) added->transform(kDecimal);
    // The first declaration's check, so that a wrong text is named by the parser as any other
    // option's; the chosen layout's own check follows.
    if (option.Kind == TOwnOptionKind::Text) added->transform(CLI::Validator(option.Check, ""));
  }
}

// The options of a headerless input and of the worker threads.
void AddRunOptions(CLI::App& app, TCommandLine& line) {
  app.add_option("--raw-size", line.RawSize,
                 "Width and height in pixels of a headerless .raw input, as WIDTHxHEIGHT (for "
                 "example 7000x5000); they must match the file's size")
      ->option_text("WIDTHxHEIGHT");
  app.add_option("--raw-bits", line.RawBits,
                 "Bits per sample of a .raw input: 8 (the default) or 16")
      ->transform(OneOf<int>({{"8", 8}, {"16", 16}}))
      ->option_text("BITS");
  app.add_option(
         "--threads", line.Threads,
         "Worker threads for the pixel work, a whole number from 0 to 256: 0 (the "
         "default) one per core the program may run on (as taskset or a cpuset leaves them), 1 "
         "strictly sequential")
      ->transform(kDecimal)
      ->check(CLI::Range(0, 256))
      ->option_text("COUNT");
  ardentile::AddInputOptions(app, line.Input);
  ardentile::AddResumeOptions(app, line.Resume);
}

void AddOptions(CLI::App& app, TCommandLine& line) {
  app.description(
      "Ardentile: turns very large images (" + ardentile::ReadableFormats() +
      "; up to 16 bits a sample, TIFF up to 64 and floating point, up to 1,000,000 pixels a "
      "side) into tile pyramids with the page "
      "or metadata of a web zoom viewer. Several inputs make a batch: each image goes to "
      "OUTPUT/NAME/ (or beside itself without -o), and one that fails does not stop the others.");
  app.set_version_flag("--version", std::string("ardentile-cli ") + ARDENTILE_VERSION,
                       "Print the program's name and version and exit");
  AddFileOptions(app, line);
  AddLayoutOptions(app, line);
  AddPixelOptions(app, line);
  AddOwnOptions(app, line);
  // Options that apply to each job of a batch are added here.
  AddRunOptions(app, line);
  app.footer(
      "Every option applies to every input. An option the chosen layout does not use is "
      "noted on stderr and ignored.\n"
      "Exit status: 0 completed, 1 failed or refused (the reason on stderr; in a batch, any "
      "image), 2 usage error (nothing is done: also two inputs of one name that would share "
      "an output folder), 130 stopped with Ctrl-C (the running job winds down as the window's "
      "Stop does; later images are not started). Each completed image prints the path of its "
      "page (or zip file) on stdout; a batch ends with a summary on stderr.");
}

// The parser's refusal, in the program's words where the parser's own name its types
// ("1 required TEXT missing") rather than what the option wants.
std::string ParserRefusal(const CLI::App& app, const CLI::Error& error) {
  std::string text = error.what();
  if (error.get_name() == "RequiredError" && text.starts_with("INPUT "))
    return "no input given: name the image or images to tile";
  if (error.get_name() != "ArgumentMismatch") return text;
  const std::string name = text.substr(0, text.find(':'));
  const CLI::Option* option = app.get_option_no_throw(name);
  if (option == nullptr) return text;
  const std::string wanted = option->get_option_text();
  if (text.ends_with(" missing"))
    return name + " needs a value" + (wanted.empty() ? "" : ": " + name + " " + wanted);
  if (text.find("At Most") != std::string::npos) return name + " is given more than once";
  return text;
}

int Usage(const std::string& text) {
  std::fprintf(stderr, "ardentile-cli: %s\nRun with --help for more information.\n",
               ardentile::TerminalText(text).c_str());
  return kExitUsage;
}

// Reads the command line into `line`; the exit status when that ends the program (help,
// version, a usage error).
std::optional<int> Parse(CLI::App& app, TCommandLine& line, int argc, char** argv) {
  if (const std::string unknown = UnknownOption(app, argc, argv); !unknown.empty())
    return Usage(unknown);
  // The parser's own refusals are signed like every other usage error.
  app.failure_message([](const CLI::App* parser, const CLI::Error& error) {
    return "ardentile-cli: " + ardentile::TerminalText(ParserRefusal(*parser, error)) +
           "\nRun with --help for more information.\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : kExitUsage;
  }
  if (!line.RawSize.empty()) {
    const auto raw = ParseRawSize(line.RawSize);
    if (!raw)
      return Usage("--raw-size: expected WIDTHxHEIGHT in decimal digits, each at most " +
                   std::to_string(std::numeric_limits<int32_t>::max()) + ", got " + line.RawSize);
    line.Raw = *raw;
    line.Raw->EightBits = line.RawBits == 8;
  }
  return std::nullopt;
}

// An output ending in .zip (.szi) names the zip itself: the job's output is what the archive
// is named after. A usage error's status when the options say otherwise.
std::optional<int> ZipFromOutput(const CLI::App& app, TCommandLine& line) {
  const std::string name = fs::path(line.Output).filename().string();
  for (const auto& [suffix, container] :
       {std::pair{std::string_view(".zip"), ardentile::TContainer::Zip},
        std::pair{std::string_view(".szi"), ardentile::TContainer::Szi}}) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    const std::string kind(suffix.substr(1));
    if (app.count("--container") > 0 && line.Pyramid.Container != container) {
      const bool folder = line.Pyramid.Container == ardentile::TContainer::Folder;
      const std::string asked = folder ? "folder" : kind == "zip" ? "szi" : "zip";
      return Usage("-o " + line.Output + " names a " + kind + ", and --container " + asked +
                   " asks for a" + (folder ? " folder" : "nother archive") + ": give one of them");
    }
    if (line.Inputs.size() > 1)
      return Usage("-o " + line.Output + " names a " + kind +
                   ", which holds one image: with several inputs, -o names the folder their " +
                   kind + "s go in (with --container " + kind + ")");
    line.Pyramid.Container = container;
    line.Output.resize(line.Output.size() - suffix.size());
  }
  return std::nullopt;
}

// Checks the layout's own options given and puts those away from their defaults into the
// job's settings; the refusal, empty when there is none.
std::string CheckOwnOptions(const CLI::App& app, TCommandLine& line,
                            const ardentile::TLayout& layout, std::vector<std::string>& notes) {
  for (const ardentile::TLayoutOwnOption& option : ardentile::OwnOptionsOf(ardentile::Layouts())) {
    if (app.count("--" + option.Name) == 0) continue;
    std::string value = option.Flag() ? "1" : line.Own[option.Name];
    const std::string refusal =
        ardentile::CheckOwnOption(layout, ardentile::Layouts(), option.Name, value, notes);
    if (!refusal.empty()) return refusal;
    const std::vector<ardentile::TLayoutOwnOption> own = layout.OwnOptions();
    const auto declared = std::find_if(
        own.begin(), own.end(), [&](const auto& taken) { return taken.Name == option.Name; });
    if (declared != own.end() && value != declared->Default)
      line.Pyramid.LayoutValues[option.Name] = value;
  }
  return {};
}

// Checks what was asked against the chosen layout's limits, notes what it leaves aside and
// completes the job's settings; a usage error's status when the layout refuses.
std::optional<int> CheckLayout(const CLI::App& app, TCommandLine& line) {
  const ardentile::TLayout& layout = *ardentile::FindLayout(line.Layout);
  ardentile::TLayoutRequest request;
  if (app.count("--tile-size") > 0) request.TileSize = line.TileSize;
  request.Quality = line.Quality;
  for (const ardentile::TLayoutOptionName& option : ardentile::LayoutOptionNames())
    if (app.count(option.Name) > 0) request.Given.emplace_back(option.Name);
  ardentile::TLayoutCheck check =
      ardentile::CheckLayoutRequest(layout, ardentile::Layouts(), request);
  if (!check.Refusal.empty()) return Usage(check.Refusal);
  if (const std::string refusal = CheckOwnOptions(app, line, layout, check.Notes); !refusal.empty())
    return Usage(refusal);
  for (const std::string& note : check.Notes)
    std::fprintf(stderr, "ardentile-cli: %s\n", note.c_str());
  if (app.count("--skip-blanks") > 0) {
    uint32_t threshold = 5;
    if (!line.SkipBlanks.empty() &&
        (!ardentile::ParseDecimal(line.SkipBlanks, threshold) || threshold > 255))
      return Usage("--skip-blanks: expected a threshold from 0 to 255, got \"" + line.SkipBlanks +
                   "\"");
    line.Pyramid.SkipBlanks = static_cast<int>(threshold);
  }
  if (app.count("--skip-blanks") > 0 && layout.LevelOrigin() != ardentile::TLevelOrigin::Pixels)
    return Usage("--skip-blanks is for the layouts built from pixels, not --layout " +
                 std::string(layout.Name()));
  if (line.Pyramid.Container == ardentile::TContainer::Szi &&
      layout.Name() != ardentile::kSziLayout)
    return Usage("a .szi holds a Deep Zoom image: --container szi takes --layout " +
                 std::string(ardentile::kSziLayout));
  for (const char* option : {"--resume", "--shard", "--merge"})
    if (app.count(option) > 0 && line.Pyramid.Container != ardentile::TContainer::Folder)
      return Usage(std::string(option) + " works in a folder, not with --container zip or szi");
  return std::nullopt;
}

// Each input with its output folder; the exit status when they cannot all be had.
std::optional<int> PlanItems(const TCommandLine& line, std::vector<ardentile::TBatchItem>& items) {
  // A relative path needs the current folder, which may have been deleted meanwhile.
  std::vector<fs::path> inputs;
  std::optional<fs::path> output;
  std::string given;
  try {
    for (const std::string& input : line.Inputs) {
      given = input;
      inputs.push_back(fs::absolute(input).lexically_normal());
    }
    given = line.Output;
    if (!line.Output.empty()) output = fs::absolute(line.Output).lexically_normal();
  } catch (const fs::filesystem_error& error) {
    std::fprintf(stderr, "ardentile-cli: cannot find the current folder for %s: %s\n",
                 ardentile::TerminalText(given).c_str(), error.code().message().c_str());
    return kExitFailed;
  }
  std::string refusal;
  items = ardentile::PlanBatch(inputs, output, refusal);
  if (!refusal.empty()) return Usage(refusal);
  return std::nullopt;
}

// Runs the job of every image until Ctrl-C; the exit status of them all.
int RunBatch(const TCommandLine& line, const std::vector<ardentile::TBatchItem>& items) {
  ardentile::InstallInterruptHandler();
  std::vector<ardentile::TImageResult> results;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (ardentile::InterruptRequested()) {
      results.push_back({items[i].Input, ardentile::TImageOutcome::NotStarted, {}});
      continue;
    }
    const std::string label = items.size() == 1 ? std::string()
                                                : "[" + std::to_string(i + 1) + "/" +
                                                      std::to_string(items.size()) + "] " +
                                                      items[i].Input.string();
    results.push_back(RunImage(line, items[i], label));
  }
  if (items.size() == 1) {
    switch (results.front().Outcome) {
      case ardentile::TImageOutcome::Completed:
        return kExitCompleted;
      case ardentile::TImageOutcome::Stopped:
        return kExitStopped;
      default:
        return kExitFailed;
    }
  }
  std::fputs(ardentile::BatchSummary(results).c_str(), stderr);
  std::fflush(stderr);
  return ardentile::BatchExitStatus(results);
}

int Run(int argc, char** argv) {
  ardentile::InstallTiffHandlers();
  ardentile::RaiseOpenFileLimit();
  // Plain digits: the window's grouping points read as decimals to most users of a terminal.
  ardentile::SetPlainNumbers(true);

  TCommandLine line;
  CLI::App app{"", "ardentile-cli"};
  AddOptions(app, line);
  if (const std::optional<int> done = Parse(app, line, argc, argv)) return *done;
  if (const std::optional<int> refused = ZipFromOutput(app, line)) return *refused;
  if (const std::optional<int> refused = CheckLayout(app, line)) return *refused;
  std::vector<ardentile::TBatchItem> items;
  if (const std::optional<int> refused = PlanItems(line, items)) return *refused;
  const std::string advice = ardentile::FindLayout(line.Layout)->Advice(line.Pyramid);
  if (!advice.empty()) std::fprintf(stderr, "ardentile-cli: %s\n", advice.c_str());
  return RunBatch(line, items);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away (a closed pipe on stderr or stdout) must not end the job: the
  // write fails instead, and the job goes on.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("ardentile-cli: not enough memory to go on\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ardentile-cli: %s\n", ardentile::TerminalText(error.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "ardentile-cli: an unexpected error ended the program\n");
  }
  return kExitFailed;
}
