// The command line as a user runs it: exit statuses, messages and what it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "raster/JpegCodec.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

// How the program is started, beyond its arguments.
struct TSetup {
  std::string interruptOn;       // sends Ctrl-C once stderr shows this
  int interruptSignal = SIGINT;  // or what a closed terminal or `kill` sends instead
  bool stderrClosed = false;     // stderr a pipe whose reader has gone
  bool stderrTerminal = false;   // stderr a terminal: the live display
  std::string stdoutFile;        // stdout written to this file instead of a pipe
  std::string goneFolder;        // run in this folder, deleted once the program is in it
};

TSetup With(void (*change)(TSetup&)) {
  TSetup setup;
  change(setup);
  return setup;
}

TRun RunCli(const std::vector<std::string>& args, const TSetup& setup = TSetup()) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) return {};
  if (setup.stderrTerminal) {
    if (openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) != 0) return {};
  } else if (pipe(errPipe) != 0) {
    return {};
  }
  if (setup.stderrClosed) {
    close(errPipe[0]);
    errPipe[0] = -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    if (!setup.stdoutFile.empty()) {
      const int file = open(setup.stdoutFile.c_str(), O_WRONLY);
      dup2(file, 1);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    if (errPipe[0] >= 0) close(errPipe[0]);
    if (!setup.goneFolder.empty()) {
      mkdir(setup.goneFolder.c_str(), 0700);
      if (chdir(setup.goneFolder.c_str()) != 0 || rmdir(setup.goneFolder.c_str()) != 0) _exit(126);
    }
    std::vector<std::string> all{std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  TRun run;
  std::array<char, 4096> buffer;
  bool interrupted = false;
  // A terminal's reading end reports an error rather than the end once the program is gone.
  for (ssize_t got;
       errPipe[0] >= 0 && (got = read(errPipe[0], buffer.data(), buffer.size())) > 0;) {
    run.err.append(buffer.data(), static_cast<std::size_t>(got));
    if (!interrupted && !setup.interruptOn.empty() &&
        run.err.find(setup.interruptOn) != std::string::npos) {
      kill(child, setup.interruptSignal);
      interrupted = true;
    }
  }
  for (ssize_t got; (got = read(outPipe[0], buffer.data(), buffer.size())) > 0;)
    run.out.append(buffer.data(), static_cast<std::size_t>(got));
  close(outPipe[0]);
  if (errPipe[0] >= 0) close(errPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The first value of the first quantization table of a JPEG file: 3 at quality 90, 1 at 100.
int FirstQuantizer(const std::string& jpeg) {
  const auto table = jpeg.find("\xFF\xDB");
  return table == std::string::npos || table + 5 >= jpeg.size()
             ? -1
             : static_cast<uint8_t>(jpeg[table + 5]);
}

// An 8-bit TIFF whose strips are compressed, with one strip in the middle damaged: libtiff
// opens it, and fails on that strip's lines.
void WriteTiffWithDamagedStrip(const fs::path& path,
                               uint16_t compression = COMPRESSION_ADOBE_DEFLATE, uint32_t side = 64,
                               uint32_t damaged = 4) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
  std::vector<uint8_t> line(side * 3);
  for (uint32_t y = 0; y < side; ++y) {
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 7 + y * 13);
    TIFFWriteScanline(tiff, line.data(), y, 0);
  }
  TIFFClose(tiff);
  tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  const uint64_t offset = TIFFGetStrileOffset(tiff, damaged);
  const uint64_t bytes = TIFFGetStrileByteCount(tiff, damaged);
  TIFFClose(tiff);
  std::string file = test::ReadBytes(path);
  ASSERT_LE(offset + bytes, file.size());
  for (uint64_t i = 0; i < bytes; ++i) file[offset + i] = '\xFF';
  test::WriteBytes(path, file);
}

// A 64 × 64 RGB PNG of noise, which deflate cannot squeeze: about 12 KB.
std::string NoisyPng() {
  std::vector<uint8_t> pixels(64 * 64 * 3);
  uint32_t state = 1;
  for (uint8_t& sample : pixels) {
    state = state * 1103515245u + 12345u;
    sample = static_cast<uint8_t>(state >> 16);
  }
  return test::EncodeRgbPng(pixels, 64, 64);
}

void PutBig32(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
}

// The PNG (of one IDAT, as spng writes it) with its zlib stream split into IDAT chunks of
// 1 KB, as most writers split it, and its Adler-32 spoiled when asked: the rows decode, then
// the stream fails its check at the end.
std::string Rechunked(const std::string& png, bool spoilAdler) {
  const std::size_t type = png.find("IDAT");
  std::size_t length = 0;
  for (int i = 4; i > 0; --i) length = length << 8 | static_cast<uint8_t>(png[type - i]);
  std::string stream = png.substr(type + 4, length);
  if (spoilAdler) stream.back() ^= 0x55;
  std::string out = png.substr(0, type - 4);
  for (std::size_t at = 0; at < stream.size(); at += 1024) {
    const std::string chunk = "IDAT" + stream.substr(at, 1024);
    PutBig32(out, static_cast<uint32_t>(chunk.size() - 4));
    out += chunk;
    PutBig32(out, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
  }
  return out + png.substr(type + 4 + length + 4);
}

class CliTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string Path(const std::string& name) const { return (dir.path() / name).string(); }
};

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  test::WriteTestTiff(Path("a.tif"), 10, 10);
  const struct {
    std::vector<std::string> args;
    const char* says;  // part of the message, when it matters
  } cases[] = {
      {{}, ""},
      {{Path("missing.tif")}, ""},
      {{Path("a.tif"), "--layout", "panojs", "--tile-size", "300"}, ""},
      {{Path("a.tif"), "--quality", "101"}, ""},
      {{Path("a.tif"), "--layout", "flash"},
       "expected one of panojs, zoomify, deepzoom, none, dzi"},
      {{Path("a.tif"), "--raw-size", "12by3"}, ""},
      // Numbers are read whole and in decimal, or not at all.
      {{Path("a.tif"), "--raw-size", "99999999999x1"}, ""},
      {{Path("a.tif"), "--raw-size", "4294967996x500"}, ""},
      {{Path("a.tif"), "--raw-size", "60000x1x3"}, ""},
      {{Path("a.tif"), "--raw-size", "700x500junk"}, ""},
      {{Path("a.tif"), "--raw-size", "+700x500"}, ""},
      {{Path("a.tif"), "--raw-size", "700x-500"}, ""},
      {{Path("a.tif"), "--raw-size", " 700x500"}, ""},
      {{Path("a.tif"), "--raw-size", "700 x500"}, ""},
      {{Path("a.tif"), "--raw-size", "0x10x20"}, ""},
      {{Path("a.tif"), "--quality", "0x10"}, ""},
      {{Path("a.tif"), "--quality", "+90"}, ""},
      {{Path("a.tif"), "--quality", " 90"}, ""},
      {{Path("a.tif"), "--quality", "90.0"}, ""},
      {{Path("a.tif"), "--quality", "4294967386"}, ""},
      {{Path("a.tif"), "--threads", "0x2"}, ""},
      {{Path("a.tif"), "--raw-bits", "010"}, "--raw-bits: expected 8 or 16, got \"010\""},
      // An unknown option is named, with the nearest known one, not taken for an input.
      {{Path("a.tif"), "--region-shrink", "mode"},
       "ardentile-cli: unknown option --region-shrink\n"},
      {{Path("a.tif"), "--angle", "90"}, "ardentile-cli: unknown option --angle\n"},
      {{Path("a.tif"), "-z", "2-5"}, "ardentile-cli: unknown option -z\n"},
      {{Path("a.tif"), "--tilesize=512"}, "unknown option --tilesize (did you mean --tile-size?)"},
      // Wrong values are answered with the ones allowed.
      {{Path("a.tif"), "--container", "tar"},
       "ardentile-cli: --container: expected folder, zip or szi, got \"tar\"\n"},
      {{Path("a.tif"), "--filter", "average"},
       "--filter: expected nearest, bilinear, bicubic, lanczos, mode or median, got \"average\""},
      {{Path("a.tif"), "--layout", "xyz", "--tile-size", "512"},
       "xyz tiles are always 256 \u00d7 256 pixels"},
      {{Path("a.tif"), "--layout", "xyz", "--zoom", "5-2"},
       "--zoom: expected zoom levels as MIN-MAX, N or MIN-"},
      {{Path("a.tif"), "--layout", "dzi", "--zoom", "1-2"}, "--zoom is for --layout xyz or google"},
      // An id tile requests can be appended to, or none.
      {{Path("a.tif"), "--layout", "iiif", "--iiif-id", " https://example.org/x"}, "--iiif-id: "},
      {{Path("a.tif"), "--layout", "iiif", "--iiif-id", "https://example.org/x?y=1"},
       "--iiif-id: "},
      {{Path("a.tif"), "--layout", "iiif", "--iiif-id", "https://example.org/x#y"}, "--iiif-id: "},
      {{Path("a.tif"), "--layout", "iiif", "--iiif-id", "https://example.org/a b"}, "--iiif-id: "},
      {{Path("a.tif"), "--layout", "iiif", "--iiif-id", "images/photo"}, "--iiif-id: "},
      {{Path("a.tif"), "--layout", "iiif", "--iiif-id", "ftp://example.org/x"}, "--iiif-id: "},
      {{Path("a.tif"), "--layout", "iiif", "--iiif-id", "https:///x"}, "--iiif-id: "},
      // A missing or doubled value is told in the program's words, not the parser's types.
      {{}, "ardentile-cli: no input given"},
      {{Path("a.tif"), "-o"}, "ardentile-cli: --output needs a value: --output FOLDER\n"},
      {{Path("a.tif"), "--container"}, "--container needs a value: --container folder|zip|szi\n"},
      {{Path("a.tif"), "--layout", "iiif", "--iiif-id="}, "--iiif-id needs a value"},
      {{Path("a.tif"), "--container", "zip", "--container", "folder"},
       "--container is given more than once"},
      // An output ending in .zip is the zip: a folder of that name cannot be had as well.
      {{Path("a.tif"), "-o", Path("out.zip"), "--container", "folder"},
       "names a zip, and --container folder asks for a folder"},
      {{Path("a.tif"), Path("a.tif"), "-o", Path("out.zip")}, "names a zip, which holds one image"},
      {{Path("a.tif"), "--layout", "panojs", "--skip-blanks"},
       "--skip-blanks is for the layouts built from pixels"},
      {{Path("a.tif"), "--skip-blanks=256"}, "--skip-blanks"},
      // A .szi holds one Deep Zoom image.
      {{Path("a.tif"), "-o", Path("out.szi"), "--container", "zip"},
       "names a szi, and --container zip asks for another archive"},
      {{Path("a.tif"), "--container", "szi", "--layout", "iiif"}, "takes --layout dzi"},
      {{Path("a.tif"), "-o", Path("out.szi"), "--layout", "panojs"}, "takes --layout dzi"},
  };
  for (const auto& c : cases) {
    const TRun run = RunCli(c.args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args) << run.err;
    EXPECT_EQ(run.out, "") << testing::PrintToString(c.args);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The parser's own refusals included, every one is signed like the program's others.
    EXPECT_EQ(run.err.rfind("ardentile-cli: ", 0), 0u) << run.err;
    for (const char* parserWords : {" required", "TEXT", "ENUM", "UINT"})
      EXPECT_EQ(run.err.find(parserWords), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(Path("a")));
  EXPECT_FALSE(fs::exists(Path("out.zip")));
  EXPECT_FALSE(fs::exists(Path("out")));
}

TEST_F(CliTest, HelpNamesEveryOptionWithItsValuesAndVersionItsNumber) {
  const TRun help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"--output",
                           "scan.tiles/",
                           "--layout",
                           "dzi (the default)",
                           "panojs",
                           "zoomify",
                           "deepzoom",
                           "none",
                           "--tile-size",
                           "128",
                           "1024",
                           "--quality",
                           "5 to 100",
                           "default 90",
                           "--filter",
                           "nearest",
                           "bilinear",
                           "bicubic",
                           "lanczos (the default",
                           "dzi",
                           "iiif",
                           "xyz",
                           "--overlap",
                           "0 to 8",
                           "--format",
                           "jpeg, webp, png",
                           "--chroma",
                           "420",
                           "444",
                           "--container",
                           "zip",
                           "--iiif-version",
                           "--iiif-id",
                           "--background",
                           "--keep-colours",
                           "--raw-size",
                           "WIDTHxHEIGHT",
                           "--raw-bits",
                           "8 (the "
                           "default) or 16",
                           "--threads",
                           "--replace",
                           "--version",
                           "--help"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  // Not the option parser's own notation.
  for (const char* text : {"ENUM", "->", "value in {", "INT:"})
    EXPECT_EQ(help.out.find(text), std::string::npos) << text << "\n" << help.out;

  const TRun version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("ardentile-cli ") + ARDENTILE_VERSION + "\n");
}

TEST_F(CliTest, CompletedJobPrintsThePageAndExitsWithZero) {
  test::WriteTestTiff(Path("photo.tif"), 300, 200);
  const TRun run = RunCli({Path("photo.tif"), "-o", Path("out"), "--layout", "deepzoom"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, dir.folder() + "out/DeepZoom.html\n");
  EXPECT_NE(run.err.find("Tiling completed. 11 tiles created. Elapsed time : 00:00:0"),
            std::string::npos);
  // Each status once, the last one with its elapsed time.
  EXPECT_EQ(Count(run.err, "Tiling completed"), 1u) << run.err;
  EXPECT_EQ(Count(run.err, "Preparing data..."), 1u) << run.err;
  EXPECT_TRUE(fs::exists(Path("out/ClientBin/GeneratedImages/dzc_output.xml")));
}

// The zip takes the specified layouts as it takes the pixel ones: the archive's path is the
// page printed, and the folder it is named after is not made.
TEST_F(CliTest, ZipContainerServesTheSpecifiedLayouts) {
  test::WriteTestTiff(Path("photo.tif"), 300, 200);
  for (const char* layout : {"panojs", "zoomify", "deepzoom", "none"}) {
    SCOPED_TRACE(layout);
    const std::string out = std::string("zipped/") + layout;
    const TRun run =
        RunCli({Path("photo.tif"), "-o", Path(out), "--layout", layout, "--container", "zip"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Path(out) + ".zip\n");
    EXPECT_EQ(run.err.find("--container is ignored"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_regular_file(Path(out) + ".zip"));
    EXPECT_FALSE(fs::exists(Path(out)));
  }
  // An output given with a trailing separator names the zip beside that folder, whichever
  // way the layout's levels are made.
  for (const char* layout : {"panojs", "dzi"}) {
    const std::string out = std::string("slash/") + layout;
    const TRun run = RunCli(
        {Path("photo.tif"), "-o", Path(out) + "/", "--layout", layout, "--container", "zip"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Path(out) + ".zip\n");
    EXPECT_TRUE(fs::is_regular_file(Path(out) + ".zip")) << layout;
    EXPECT_FALSE(fs::exists(Path(out))) << layout;
  }
  // An output ending in .zip names the archive, with or without --container zip.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--layout", "panojs"},
                                                  {"--layout", "dzi"},
                                                  {"--layout", "zoomify", "--container", "zip"}}) {
    SCOPED_TRACE(options[1]);
    const std::string zip = Path("named/" + options[1] + ".zip");
    std::vector<std::string> args{Path("photo.tif"), "-o", zip};
    args.insert(args.end(), options.begin(), options.end());
    const TRun run = RunCli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, zip + "\n");
    EXPECT_TRUE(fs::is_regular_file(zip));
    EXPECT_FALSE(fs::exists(zip + ".zip"));
  }
  // A zip is made whole or not at all: continuing one is a usage error, as for every layout.
  const TRun resumed = RunCli({Path("photo.tif"), "-o", Path("again"), "--layout", "panojs",
                               "--container", "zip", "--resume"});
  EXPECT_EQ(resumed.status, 2);
  EXPECT_NE(resumed.err.find("not with --container zip"), std::string::npos) << resumed.err;
  EXPECT_FALSE(fs::exists(Path("again.zip")));
  EXPECT_FALSE(fs::exists(Path("again")));
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(CliTest, DefaultsServeTheCommandLine) {
  test::WriteTestTiff(Path("photo.tif"), 600, 300);
  test::WriteTestTiff(Path("other.tif"), 600, 300);
  // The layout every deep-zoom viewer reads; without -o, a folder named after the input
  // beside it, one that cannot be the input itself.
  test::WriteTestTiff(Path("scan"), 60, 30);
  for (const char* name : {"photo.tif", "scan"}) {
    const TRun run = RunCli({Path(name)});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string folder = name == std::string("scan") ? "scan.tiles/" : "photo/";
    EXPECT_EQ(run.out, dir.folder() + folder + "index.html\n");
    EXPECT_TRUE(fs::exists(Path(folder + fs::path(name).stem().string() + ".dzi"))) << folder;
  }
  // Two images keep their pages.
  ASSERT_EQ(RunCli({Path("photo.tif"), "-o", Path("photo"), "--layout", "panojs"}).status, 0);
  ASSERT_EQ(RunCli({Path("other.tif"), "--layout", "panojs"}).status, 0);
  EXPECT_NE(test::ReadBytes(Path("photo/PanoJS.html")).find("'photo_'"), std::string::npos);
  EXPECT_NE(test::ReadBytes(Path("other/PanoJS.html")).find("'other_'"), std::string::npos);
  // Quality 90, and the lower levels made with Lanczos.
  const std::string full = test::ReadBytes(Path("photo/img/photo_00000_00000_00000.jpg"));
  EXPECT_EQ(FirstQuantizer(full), 3);
  ASSERT_EQ(RunCli({Path("photo.tif"), "-o", Path("lanczos"), "--layout", "panojs", "--filter",
                    "lanczos", "--quality", "90"})
                .status,
            0);
  ASSERT_EQ(RunCli({Path("photo.tif"), "-o", Path("nearest"), "--layout", "panojs", "--filter",
                    "nearest"})
                .status,
            0);
  const std::string level = "/img/photo_00001_00000_00000.jpg";
  EXPECT_EQ(test::ReadBytes(Path("photo") + level), test::ReadBytes(Path("lanczos") + level));
  EXPECT_NE(test::ReadBytes(Path("photo") + level), test::ReadBytes(Path("nearest") + level));
}

// A name without its extension that is "." or ".." would put the pyramid in the input's
// folder or above it, over whatever job is there: such an input is named whole, as one without
// an extension is.
TEST_F(CliTest, AnInputNamedWithDotsKeepsItsPyramidBesideIt) {
  fs::create_directory(Path("in"));
  test::WriteTestTiff(Path("earlier.tif"), 60, 30);
  ASSERT_EQ(RunCli({Path("earlier.tif"), "-o", dir.folder(), "--layout", "panojs"}).status, 0);
  const auto earlier = test::FilesUnder(dir.folder());
  for (const char* name : {"...tif", "..tif"})
    for (const char* layout : {"panojs", "dzi"}) {
      SCOPED_TRACE(std::string(name) + " " + layout);
      test::WriteTestTiff(Path(std::string("in/") + name), 60, 30);
      const std::string folder = Path(std::string("in/") + name + ".tiles");
      const TRun run = RunCli({Path(std::string("in/") + name), "--layout", layout});
      EXPECT_EQ(run.status, 0) << run.err;
      const std::string page = layout == std::string("dzi") ? "/index.html" : "/PanoJS.html";
      EXPECT_EQ(run.out, folder + page + "\n");
      EXPECT_TRUE(
          fs::exists(folder + (layout == std::string("dzi")
                                   ? "/" + std::string(name) + ".dzi"
                                   : "/img/" + std::string(name) + "_00000_00000_00000.jpg")));
      fs::remove_all(folder);
      fs::remove(Path(std::string("in/") + name));
      // The job beside the folder of the input is as it was, and the input's folder holds
      // nothing but the input's own.
      auto now = test::FilesUnder(dir.folder());
      EXPECT_EQ(now, earlier);
    }
  // In a batch, each goes to a folder of its name in the output.
  test::WriteTestTiff(Path("in/...tif"), 60, 30);
  test::WriteTestTiff(Path("in/a.tif"), 60, 30);
  const TRun batch = RunCli({Path("in/a.tif"), Path("in/...tif"), "-o", Path("out/tiles")});
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_TRUE(fs::exists(Path("out/tiles/...tif/...tif.dzi"))) << batch.out;
  EXPECT_EQ(test::FilesUnder(Path("out")).count("index.html"), 0u);
}

// A file name may hold control bytes; printed raw they would be commands to the terminal.
TEST_F(CliTest, NamesAreShownWithoutTheirControlBytes) {
  const std::string name = "x\x1b]0;owned\x07\x1b[2J\nfake.tif";
  test::WriteTestTiff(Path(name), 30, 20);
  test::WriteBytes(Path("bad" + name), "not an image");
  const std::string shown = "x\\x1B]0;owned\\x07\\x1B[2J\\x0Afake";
  const struct {
    std::vector<std::string> args;
    int status;
    std::size_t pages;
    const char* says;  // on stderr
  } cases[] = {
      {{Path(name), "--layout", "none"}, 0, 1, "Tiling completed"},
      {{Path(name), Path("bad" + name), "-o", Path("batch")}, 1, 1, "failed: "},
      {{Path(name), Path(name), "-o", Path("twice")}, 2, 0, "would both go to"},
  };
  for (const auto& c : cases) {
    const TRun run = RunCli(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& printed : {run.out, run.err})
      for (const char control : {'\x1b', '\x07'})
        EXPECT_EQ(printed.find(control), std::string::npos) << printed;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE((run.out + run.err).find(shown), std::string::npos) << run.out << run.err;
    EXPECT_EQ(Count(run.out, "\n"), c.pages) << run.out;
  }
  EXPECT_TRUE(fs::is_directory(Path("x\x1b]0;owned\x07\x1b[2J\nfake"))) << "tiled all the same";
}

// A second image into a used folder would take the first one's pyramid away: that needs the
// user's word. The same image again, with other settings, replaces its own.
TEST_F(CliTest, AnotherImagesPyramidIsReplacedOnlyOnRequest) {
  test::WriteTestTiff(Path("a.tif"), 300, 200);
  test::WriteTestTiff(Path("b.tif"), 200, 300);
  fs::copy_file(Path("a.tif"), Path("copy-of-a.tif"));
  for (const char* layout : {"dzi", "panojs", "iiif"}) {
    SCOPED_TRACE(layout);
    const std::string out = Path(std::string("out-") + layout);
    ASSERT_EQ(RunCli({Path("a.tif"), "-o", out, "--layout", layout}).status, 0);
    const auto first = test::FilesUnder(out);
    const TRun refused = RunCli({Path("b.tif"), "-o", out, "--layout", layout});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("ardentile-cli: The output folder holds the pyramid of another "
                               "image \"" +
                               out + "/\" (" + layout +
                               " layout of \"a\", 300 x 200 pixels). Give this image another "
                               "folder with -o, or add --replace"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(test::FilesUnder(out), first);
    // The same image, or its copy, with other settings.
    for (const char* again : {"a.tif", "copy-of-a.tif"}) {
      const TRun rerun = RunCli({Path(again), "-o", out, "--layout", layout, "--quality", "70"});
      EXPECT_EQ(rerun.status, 0) << rerun.err;
    }
    const TRun replaced = RunCli({Path("b.tif"), "-o", out, "--layout", layout, "--replace"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(fs::exists(out + "/.ardentile-job"));
    for (const auto& [file, bytes] : test::FilesUnder(out))
      EXPECT_EQ(file.find("a_"), std::string::npos) << file << " of a is left";
    EXPECT_FALSE(fs::exists(out + "/a.dzi"));
  }
}

TEST_F(CliTest, TileSizeWithALayoutThatFixesItIsNotedOnce) {
  test::WriteTestTiff(Path("photo.tif"), 300, 200);
  const struct {
    std::vector<std::string> args;
    std::size_t notes;
  } cases[] = {
      {{Path("photo.tif"), "--layout", "zoomify", "--tile-size", "512"}, 1},
      {{Path("photo.tif"), "--layout", "deepzoom", "--tile-size", "256"}, 1},
      {{Path("photo.tif"), "--layout", "zoomify"}, 0},
      {{Path("photo.tif"), "--layout", "panojs", "--tile-size", "512"}, 0},
  };
  for (const auto& c : cases) {
    const TRun run = RunCli(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Count(run.err, "--tile-size is ignored"), c.notes) << run.err;
    if (c.notes > 0) {
      EXPECT_NE(run.err.find("tiles are always 256 pixels"), std::string::npos);
    }
  }
}

TEST_F(CliTest, RefusedInputsExitWithOneAndSayWhy) {
  test::WriteBytes(Path("three.kro"), test::KroHeader(10, 10, 8, 3) + std::string(300, '\0'));
  test::WriteBytes(Path("plain.raw"), std::string(300, '\x40'));
  test::WriteBytes(Path("claims.kro"), test::KroHeader(1000000, 1000000, 8, 4));
  ASSERT_EQ(mkfifo(Path("pipe.tif").c_str(), 0600), 0);
  // A name with a control byte: shown escaped, as every name the command line prints.
  test::WriteBytes(Path("cut\x1b[2J.kro"), "nineteen bytes, cut");
  // A file this run cannot open: one without read permission, unless the tests run with the
  // rights to read it all the same, where the kernel's write-only settings serve.
  test::WriteTestTiff(Path("locked.tif"), 10, 10);
  fs::permissions(Path("locked.tif"), fs::perms::none);
  const std::string locked = geteuid() != 0 ? Path("locked.tif") : "/proc/sys/vm/drop_caches";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{Path("three.kro")}, "The number of color channels must be 4"},
      {{Path("plain.raw")}, "--raw-size"},
      {{Path("plain.raw"), "--raw-size", "11x9"}, "does not match the file (100 pixels)"},
      {{Path("claims.kro"), "-o", Path("out/deeper")},
       // Plain digits: "1.000.000" reads as a fraction to most.
       "The file is shorter than its header claims (1000000 x 1000000 pixels in 20 bytes)"},
      {{Path("pipe.tif"), "-o", Path("out")}, "The input is a FIFO, not a regular file"},
      // The reason of the reader the extension names, for content that no reader recognises.
      {{Path("cut\x1b[2J.kro"), "-o", Path("out")},
       "ardentile-cli: " + Path("cut\\x1B[2J.kro") + ": KRO Header error\n"},
      {{locked, "-o", Path("out")}, "Permission denied"},
  };
  for (const auto& c : cases) {
    const TRun run = RunCli(c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The refusal names the file once, whether the reason names it or not.
    const std::string named =
        c.args[0].find('\x1b') == std::string::npos ? c.args[0] : Path("cut\\x1B[2J.kro");
    EXPECT_EQ(Count(run.err, named), 1u) << run.err;
    EXPECT_EQ(run.out, "");
    // Nothing is written for an input that is refused: no output folder either.
    for (const char* folder : {"out", "deep", "plain", "claims", "img"})
      EXPECT_FALSE(fs::exists(Path(folder))) << folder;
  }
  const TRun raw = RunCli({Path("plain.raw"), "--raw-size", "10x10", "--layout", "none"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_TRUE(fs::exists(Path("plain/img/plain_00000_00000_00000.jpg")));
}

TEST_F(CliTest, ADamagedInputIsRefusedWithTheFileAndTheReasonAndLeavesNoFolder) {
  const std::string png = NoisyPng();
  ASSERT_GT(png.size(), 10000u);
  test::WriteBytes(Path("adler.png"), Rechunked(png, true));
  test::WriteBytes(Path("cut.png"), Rechunked(png, false).substr(0, png.size() / 2));
  WriteTiffWithDamagedStrip(Path("deflated.tif"));
  WriteTiffWithDamagedStrip(Path("jpeg.tif"), COMPRESSION_JPEG);
  test::WriteBytes(Path("notimage.tif"), "plain text, not an image\n");
  test::WriteBytes(Path("notimage.dat"), "plain text, not an image\n");
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"adler.png", ": Cannot read this PNG: "},
      {"cut.png", ": Cannot read this PNG: the file ends before its image does"},
      {"deflated.tif", ": Cannot read this TIFF: libtiff cannot decode its pixels ("},
      {"jpeg.tif", ": Cannot read this TIFF: libtiff cannot decode its pixels ("},
      {"notimage.tif", ": Cannot read this TIFF: libtiff cannot open it"},
      {"notimage.dat", ": Not an image this program reads: it reads TIFF, PNG, JPEG"},
  };
  fs::create_directory(Path("kept"));
  test::WriteBytes(Path("kept/notes.txt"), "the user's");
  // An empty folder of the jobs' tree that was there before is not theirs to take either,
  // where the file system tells when a folder was made.
  fs::create_directory(Path("kept/img"));
  struct statx born {};
  const bool birthTimes = statx(AT_FDCWD, Path("kept/img").c_str(), 0, STATX_BTIME, &born) == 0 &&
                          (born.stx_mask & STATX_BTIME) != 0;
  for (const char* layout : {"panojs", "zoomify", "dzi"})
    for (const auto& c : cases) {
      const std::string input = Path(c.name);
      for (const char* folder : {"new/out", "kept"}) {
        const TRun run = RunCli({input, "-o", Path(folder), "--layout", layout});
        const std::string said = c.message[0] == ':' ? input + c.message : c.message;
        EXPECT_EQ(run.status, 1) << c.name << " " << layout << "\n" << run.err;
        EXPECT_NE(run.err.find("ardentile-cli: " + said), std::string::npos)
            << c.name << " " << layout << "\n"
            << run.err;
        EXPECT_EQ(run.err.find("Read file error"), std::string::npos) << run.err;
        // No page path: a script would take it for success.
        EXPECT_EQ(run.out, "");
      }
      // No tile was written: the folders made for the job go, and of a folder that was there
      // only what was there before is left.
      EXPECT_FALSE(fs::exists(Path("new"))) << c.name << " " << layout;
      EXPECT_EQ(test::FilesUnder(Path("kept")),
                (std::map<std::string, std::string>{{"notes.txt", "the user's"}}))
          << c.name << " " << layout;
      std::set<std::string> left;
      for (const auto& entry : fs::recursive_directory_iterator(Path("kept")))
        left.insert(fs::relative(entry.path(), Path("kept")).string());
      if (birthTimes)
        EXPECT_EQ(left, (std::set<std::string>{"img", "notes.txt"})) << c.name << " " << layout;
      else
        EXPECT_TRUE(left.erase("img") <= 1 && left == std::set<std::string>{"notes.txt"});
    }
}

// A job refused before it starts says why and nothing else: no first step, no failed status,
// no elapsed time.
TEST_F(CliTest, RefusedJobGivesItsReasonAlone) {
  test::WriteTestTiff(Path("photo.tif"), 300, 200);
  ASSERT_EQ(RunCli({Path("photo.tif"), "-o", Path("made")}).status, 0);
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"-o", Path("made"), "--layout", "xyz", "--resume"}, "it was made with another layout"},
      {{"-o", Path("made"), "--layout", "panojs", "--resume"}, "it was made with another layout"},
      {{"-o", Path("none-yet"), "--merge", "2"}, "it holds no record of a sharded job"},
      {{"-o", Path("none-yet"), "--layout", "zoomify", "--merge", "2"},
       "it holds no record of a sharded job"},
  };
  for (const bool terminal : {false, true}) {
    for (const auto& c : cases) {
      std::vector<std::string> args{Path("photo.tif")};
      args.insert(args.end(), c.args.begin(), c.args.end());
      TSetup setup;
      setup.stderrTerminal = terminal;
      const TRun run = RunCli(args, setup);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
      // One line, the reason (a terminal shows it after clearing the live display).
      const std::string shown = run.err.substr(
          run.err.rfind('\x1b') == std::string::npos ? 0 : run.err.find("ardentile-cli:"));
      EXPECT_EQ(shown.rfind("ardentile-cli: ", 0), 0u) << run.err;
      EXPECT_EQ(Count(shown, "\n"), 1u) << testing::PrintToString(args) << run.err;
    }
  }
}

// What the reader skipped is told once on stderr, and the job completes all the same.
TEST_F(CliTest, AWarningIsToldOnceAndIsNoFailure) {
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7919 >> 5);
  const std::vector<uint8_t> jpeg = EncodeJpeg(rgb.data(), 64, 64, TJpegPixelOrder::RGB, {});
  test::WriteBytes(Path("cut.jpg"), std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  const TRun run = RunCli({Path("cut.jpg"), "-o", Path("out"), "--layout", "none"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Count(run.err, "ardentile-cli: warning: " + Path("cut.jpg") + ": "), 1u) << run.err;
  EXPECT_EQ(Count(run.err, "Premature end of JPEG file"), 1u) << run.err;
  EXPECT_EQ(run.out, dir.folder() + "out/\n");
}

TEST_F(CliTest, OutputThatCannotBeWrittenOrReadDoesNotEndTheJob) {
  test::WriteTestTiff(Path("photo.tif"), 300, 200);
  // Whoever read stderr has gone: the job goes on to its end.
  TRun run = RunCli({Path("photo.tif"), "-o", Path("closed"), "--layout", "panojs"},
                    With([](TSetup& s) { s.stderrClosed = true; }));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, dir.folder() + "closed/PanoJS.html\n");
  EXPECT_TRUE(fs::exists(Path("closed/img/photo_00001_00000_00000.jpg")));
  // The page's path cannot be written: the script that waits for it must not see success.
  run = RunCli({Path("photo.tif"), "-o", Path("full")},
               With([](TSetup& s) { s.stdoutFile = "/dev/full"; }));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write the page's path to stdout"), std::string::npos) << run.err;
}

TEST_F(CliTest, DeletedWorkingFolderIsAMessageNotACrash) {
  test::WriteTestTiff(Path("photo.tif"), 30, 20);
  TSetup setup;
  setup.goneFolder = Path("gone");
  const TRun run = RunCli({Path("photo.tif"), "-o", "relative"}, setup);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("cannot find the current folder for relative"), std::string::npos)
      << run.err;
}

TEST_F(CliTest, LiveDisplayLabelsEachBarWithTheLayoutsLevel) {
  test::WriteTestTiff(Path("photo.tif"), 1000, 600);
  // The final picture: full resolution counts its own 8 x 5 tiles, the lower levels their
  // share; each bar named as the layout numbers its level in the files.
  const struct {
    const char* layout;
    std::vector<std::string> shown;
    const char* absent;
  } cases[] = {
      {"panojs",
       {"level  0   [########################################] 40/40 tiles",
        "level  1   [########################################] 100%", "level  3   ["},
       "level  4"},
      {"deepzoom", {"level 10   [", "level  9   [", "level  0   ["}, "level 11"},
      {"dzi",
       {"level 10   [########################################] 40/40 tiles",
        "level  9   [########################################] 100%", "level  0   ["},
       "level 11"},
  };
  for (const auto& c : cases) {
    const std::string out = Path(std::string("out-") + c.layout);
    const TRun run = RunCli({Path("photo.tif"), "-o", out, "--layout", c.layout, "--tile-size",
                             c.layout == std::string("deepzoom") ? "256" : "128"},
                            With([](TSetup& s) { s.stderrTerminal = true; }));
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& text : c.shown)
      EXPECT_NE(run.err.find(text), std::string::npos) << c.layout << ": " << text << "\n"
                                                       << run.err;
    EXPECT_EQ(run.err.find(c.absent), std::string::npos) << c.layout << "\n" << run.err;
  }
}

TEST_F(CliTest, CtrlCStopsTheJobLikeStop) {
  // Large enough that the job is still reading when Ctrl-C comes.
  test::WriteTestKro(Path("big.kro"), 3000, 3000, 3000);
  const TRun run = RunCli({Path("big.kro"), "--layout", "none", "--tile-size", "128"},
                          With([](TSetup& s) { s.interruptOn = "Exporting row"; }));
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("Tiling aborted"), std::string::npos) << run.err;
}

// A closed terminal and `kill` wind a zip job down as Ctrl-C does: nothing of it is left.
TEST_F(CliTest, HangUpAndTerminateWindAZipJobDownLikeCtrlC) {
  test::WriteTestKro(Path("big.kro"), 3000, 3000, 3000);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TSetup setup;
    setup.interruptOn = "Exporting row";
    setup.interruptSignal = signal;
    const TRun run = RunCli(
        {Path("big.kro"), "--layout", "none", "--tile-size", "128", "--container", "zip"}, setup);
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("Tiling aborted"), std::string::npos) << run.err;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().find(".big.zip."), std::string::npos)
          << entry.path();
  }
}

TEST_F(CliTest, OptionsTheLayoutDoesNotUseAreNotedOnce) {
  test::WriteTestTiff(Path("photo.tif"), 300, 200);
  const TRun run = RunCli({Path("photo.tif"), "--layout", "none", "--format", "png", "--overlap",
                           "2", "--iiif-id", "http://example.org/x"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* option : {"--format", "--overlap", "--iiif-id"})
    EXPECT_EQ(Count(run.err, std::string(option) + " is ignored"), 1u) << run.err;
  EXPECT_TRUE(fs::exists(Path("photo/img/photo_00000_00000_00000.jpg")));
}

TEST_F(CliTest, IiifIdIsTheAddressTileRequestsAreBuiltOn) {
  test::WriteTestTiff(Path("a.tif"), 30, 20);
  test::WriteTestTiff(Path("b.tif"), 30, 20);
  const TRun given = RunCli({Path("a.tif"), "-o", Path("given"), "--layout", "iiif", "--iiif-id",
                             "https://example.org/iiif/a/"});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_NE(
      test::ReadBytes(Path("given/info.json")).find("\"id\": \"https://example.org/iiif/a\","),
      std::string::npos);
  EXPECT_EQ(given.err.find("--iiif-id"), std::string::npos) << given.err;
  // Without it, viewers other than the page cannot use the id: said once for a batch.
  const TRun missing =
      RunCli({Path("a.tif"), Path("b.tif"), "-o", Path("missing"), "--layout", "iiif"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_NE(test::ReadBytes(Path("missing/a/info.json")).find("\"id\": \".\","), std::string::npos);
  EXPECT_EQ(Count(missing.err, "Mirador and Universal Viewer need"), 1u) << missing.err;
  EXPECT_EQ(Count(missing.err, "--iiif-id URL"), 1u) << missing.err;
}

// Which zooms an image has is known once it is read: a zoom above its full resolution refuses
// that image alone, as a batch's other images may have it.
TEST_F(CliTest, AZoomRangeAboveTheImageRefusesThatImage) {
  test::WriteTestTiff(Path("small.tif"), 300, 200);
  test::WriteTestTiff(Path("large.tif"), 1100, 600);
  const TRun run = RunCli(
      {Path("small.tif"), Path("large.tif"), "-o", Path("out"), "--layout", "xyz", "--zoom", "2"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("zoom 2 is above the image's top zoom, 1 (its full resolution): levels "
                         "are not enlarged"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("out/small/2")));
  EXPECT_TRUE(fs::exists(Path("out/large/2/0/0.jpg")));
  EXPECT_FALSE(fs::exists(Path("out/large/1")));
}

TEST_F(CliTest, BatchGoesOnPastABadInputAndSumsUp) {
  test::WriteTestTiff(Path("a.tif"), 300, 200);
  test::WriteBytes(Path("bad.tif"), "not an image at all");
  test::WriteTestTiff(Path("c.tif"), 130, 500);
  for (const char* layout : {"deepzoom", "dzi"}) {
    const std::string out = Path(std::string("out-") + layout);
    const TRun run =
        RunCli({Path("a.tif"), Path("bad.tif"), Path("c.tif"), "-o", out, "--layout", layout});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("3 images: 2 completed, 1 failed\nfailed: " + Path("bad.tif") + ": "),
              std::string::npos)
        << run.err;
    // Which image of how many, in the plain lines.
    EXPECT_NE(run.err.find("[3/3] " + Path("c.tif")), std::string::npos) << run.err;
    // One page path per completed image; the bad one has no folder.
    EXPECT_EQ(Count(run.out, "\n"), 2u) << run.out;
    EXPECT_FALSE(fs::exists(out + "/bad"));
    // Each completed image is what a run of its own makes.
    for (const char* stem : {"a", "c"}) {
      const std::string single = Path(std::string("single-") + layout + "-" + stem);
      ASSERT_EQ(RunCli({Path(std::string(stem) + ".tif"), "-o", single, "--layout", layout}).status,
                0);
      EXPECT_NE(run.out.find(out + "/" + stem + "/"), std::string::npos) << run.out;
      const auto batch = test::FilesUnder(out + "/" + stem);
      EXPECT_FALSE(batch.empty());
      EXPECT_TRUE(batch == test::FilesUnder(single)) << layout << " " << stem;
    }
  }
}

TEST_F(CliTest, BatchOfTwoInputsOfOneNameIsRefusedBeforeAnyWork) {
  fs::create_directory(Path("x"));
  test::WriteTestTiff(Path("photo.tif"), 30, 20);
  test::WriteTestTiff(Path("x/photo.tif"), 30, 20);
  test::WriteTestTiff(Path("other.tif"), 30, 20);
  const TRun run =
      RunCli({Path("other.tif"), Path("photo.tif"), Path("x/photo.tif"), "-o", Path("out")});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("would both go to " + Path("out/photo")), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(Path("out")));
  // Without -o each goes beside itself, in folders that do not meet.
  const TRun beside = RunCli({Path("photo.tif"), Path("x/photo.tif")});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.out,
            dir.folder() + "photo/index.html\n" + dir.folder() + "x/photo/index.html\n");
}

// A job that fails once tiles are under way ends on its failure status, whichever layout,
// as the last line of its stderr.
TEST_F(CliTest, AJobFailedMidwayEndsOnItsFailureStatus) {
  WriteTiffWithDamagedStrip(Path("late.tif"), COMPRESSION_ADOBE_DEFLATE, 600, 60);
  for (const char* layout : {"panojs", "zoomify", "deepzoom", "none", "dzi", "iiif", "xyz"}) {
    const TRun run =
        RunCli({Path("late.tif"), "-o", Path(std::string("out-") + layout), "--layout", layout});
    EXPECT_EQ(run.status, 1) << layout << "\n" << run.err;
    const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("Tiling failed. Elapsed time : ", 0), 0u) << layout << "\n" << run.err;
  }
}

// A job stopped (Ctrl-C, SIGTERM) or failed midway says how to go on, as its last line, where a run
// told to resume can: not for a zip, written in one go, nor for an input that cannot be read (it
// would fail there again).
TEST_F(CliTest, AStoppedOrFailedJobSaysHowToGoOn) {
  test::WriteTestKro(Path("big.kro"), 3000, 3000, 3000);
  test::WriteTestTiff(Path("photo.tif"), 600, 600);
  WriteTiffWithDamagedStrip(Path("late.tif"), COMPRESSION_ADOBE_DEFLATE, 600, 60);
  // A folder where the second tile goes: its file cannot be put there.
  fs::create_directories(Path("blocked/img/photo_00000_00001_00000.jpg"));
  const std::string hint = "Run the same command with --resume to continue.\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* interruptOn;
    int signal;
    int status;
    bool hinted;
  } cases[] = {
      {"Ctrl-C", {Path("big.kro"), "--layout", "none"}, "Exporting row", SIGINT, 130, true},
      {"SIGTERM",
       {Path("big.kro"), "-o", Path("bigterm"), "--layout", "none"},
       "Exporting row",
       SIGTERM,
       130,
       true},
      {"Ctrl-C, pixels",
       {Path("big.kro"), "-o", Path("bigdzi")},
       "Reading line",
       SIGINT,
       130,
       true},
      {"Ctrl-C, zip",
       {Path("big.kro"), "-o", Path("bigzip"), "--layout", "none", "--container", "zip"},
       "Exporting row",
       SIGINT,
       130,
       false},
      {"Ctrl-C, blank tiles skipped",
       {Path("big.kro"), "-o", Path("bigblanks"), "--skip-blanks"},
       "Reading line",
       SIGINT,
       130,
       false},
      {"a tile not written",
       {Path("photo.tif"), "-o", Path("blocked"), "--layout", "panojs"},
       "",
       0,
       1,
       true},
      {"an unreadable line", {Path("late.tif"), "--layout", "panojs"}, "", 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string interruptOn = c.interruptOn;
    TSetup setup;
    setup.interruptOn = interruptOn;
    setup.interruptSignal = c.signal;
    const TRun run = RunCli(c.args, setup);
    EXPECT_EQ(run.status, c.status) << run.err;
    const bool endsWithHint = run.err.size() > hint.size() &&
                              run.err.compare(run.err.size() - hint.size(), hint.size(), hint) == 0;
    EXPECT_EQ(endsWithHint, c.hinted) << run.err;
    EXPECT_EQ(Count(run.err, "--resume"), c.hinted ? 1u : 0u) << run.err;
  }
}

}  // namespace
}  // namespace ardentile
