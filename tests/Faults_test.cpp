// Jobs whose output disk fills up, turns read-only or vanishes, and whose input shrinks
// under them: each ends with a message that says what happened, leaves the window usable
// for the next job, and the command line says so in its exit status.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/RunJob.h"
#include "layouts/ViewerAssets.h"
#include "source/InputCheck.h"
#include "tests/MemorySink.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// A small memory file system mounted on a folder for the life of the object.
class TMount {
 public:
  TMount(const fs::path& where, const std::string& size) : where_(where), options_("size=" + size) {
    fs::create_directories(where_);
    if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options_.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~TMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  TMount(const TMount&) = delete;
  TMount& operator=(const TMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  bool MakeReadOnly() {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
  }

 private:
  fs::path where_;
  std::string options_;
  bool mounted_ = false;
  std::string why_;
};

#define SKIP_UNLESS_MOUNTED(mount)                               \
  if (!(mount).Mounted())                                        \
  GTEST_SKIP() << "cannot mount a tmpfs here (" << (mount).Why() \
               << "); the full and read-only disk cases need root with mount rights"

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FaultTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings = test::TileJob({}, {});
  TJobResult result;
  // What a folder run writes through; empty: the folder itself.
  TOutputOpener opener;

  void SetUp() override { settings.Threads = 2; }

  void Choose(const fs::path& input) {
    settings.Input = input;
    ASSERT_TRUE(CheckInputFile(vorel, input.string(), host, host));
  }
  void ChooseTiff(uint32_t width, uint32_t height) {
    test::WriteTestTiff(dir.path() / "photo.tif", width, height);
    Choose(dir.path() / "photo.tif");
  }
  void Run(const fs::path& output) {
    settings.Output = output.string() + "/";
    result = RunJob(settings, vorel, host, {}, opener);
  }
  // The one message the job showed.
  std::string Message() const { return host.messages.empty() ? "(none)" : host.messages.back(); }

  // The job ended cleanly: the pointer is back, the failure has its reason, and the next job
  // runs.
  void ExpectReadyForTheNextJob() {
    EXPECT_FALSE(host.busy);
    if (result.Outcome != TJobOutcome::Completed) {
      EXPECT_FALSE(result.Reason.empty());
    }
    // ... and it does: the same source, a sound folder, a complete pyramid.
    host.messages.clear();
    host.onPump = nullptr;
    fs::create_directories(dir.path() / "again");
    Run(dir.path() / "again");
    EXPECT_EQ(result.Outcome, TJobOutcome::Completed) << Message();
    EXPECT_TRUE(host.messages.empty()) << Message();
    EXPECT_TRUE(fs::exists(dir.path() / "again" / "PanoJS.html"));
  }
};

TEST_F(FaultTest, FullDiskEndsTheJobWithTheStripFilesPathAndReason) {
  TMount disk(dir.path() / "full", "256k");
  SKIP_UNLESS_MOUNTED(disk);
  ChooseTiff(600, 600);  // one tile row of strip files is 450 KiB
  Run(dir.path() / "full");
  EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(Contains(Message(), (dir.path() / "full" / "img" / "photo_00000_").string()))
      << Message();
  EXPECT_TRUE(Contains(Message(), std::strerror(ENOSPC))) << Message();
  EXPECT_FALSE(host.SawStatus("Creating scaled images"));
  ExpectReadyForTheNextJob();
}

TEST_F(FaultTest, ReadOnlyOutputFolderEndsTheJobWithItsReason) {
  for (const bool withTileFolder : {false, true}) {
    SCOPED_TRACE(withTileFolder ? "the tile folder exists" : "the tile folder is missing");
    const fs::path out = dir.path() / (withTileFolder ? "ro-img" : "ro");
    TMount disk(out, "1m");
    SKIP_UNLESS_MOUNTED(disk);
    if (withTileFolder) fs::create_directories(out / "img");
    ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
    ChooseTiff(300, 300);
    host.messages.clear();
    Run(out);
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(Contains(Message(), std::strerror(EROFS))) << Message();
    // The first file the job makes there is its lock file.
    EXPECT_TRUE(Contains(Message(), out.string())) << Message();
    ExpectReadyForTheNextJob();
  }
}

TEST_F(FaultTest, OutputFolderRemovedDuringTheJobIsNeverReportedAsCompleted) {
  // Removed while the first row is read, while its tiles are encoded, and while the lower
  // levels are built.
  const struct {
    const char* when;
    std::string status;
  } moments[] = {
      {"cut", "Exporting row 1/3 (Image lines to process: 500)"},
      {"encoding", "Converting tile to JPG (X=2/3 Y=1/3)"},
      {"levels", "Creating scaled images"},
  };
  ChooseTiff(600, 600);
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.when);
    const fs::path out = dir.path() / moment.when;
    fs::create_directories(out);
    host.messages.clear();
    host.statuses.clear();
    host.onPump = [&] {
      if (host.SawStatus(moment.status)) fs::remove_all(out);
    };
    Run(out);
    EXPECT_NE(result.Outcome, TJobOutcome::Completed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(Contains(Message(), out.string())) << Message();
    EXPECT_TRUE(Contains(Message(), std::strerror(ENOENT))) << Message();
    EXPECT_FALSE(Contains(host.statuses.back(), "Tiling completed")) << host.statuses.back();
    ExpectReadyForTheNextJob();
  }
}

TEST_F(FaultTest, InputCutShortDuringTheJobShowsReadFileError) {
  const struct {
    const char* name;
    bool tiff;
    bool tiled;
  } inputs[] = {{"raw", false, false}, {"tiff strips", true, false}, {"tiff tiles", true, true}};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    const fs::path path = dir.path() / (input.tiff ? "cut.tif" : "cut.raw");
    if (input.tiff) {
      test::WriteTestTiff(path, 300, 300, 3, input.tiled);
    } else {
      test::WriteBytes(path, std::string(300 * 300 * 3, '\x40'));
      host.rawAnswer = TRawAnswer{300, 300, true};
    }
    Choose(path);
    const fs::path out = dir.path() / (std::string("out-") + input.name);
    fs::create_directories(out);
    host.messages.clear();
    host.onPump = [&] {
      if (host.SawStatus("Exporting row 1/2 (Image lines to process: 250)"))
        fs::resize_file(path, 1000);
    };
    Run(out);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Read file error"});
    // The first tile row was still being read: nothing is tiled over what is unknown, and
    // the job ends as failed.
    EXPECT_FALSE(fs::exists(out / "img" / "cut_00000_00000_00000.jpg"));
    EXPECT_FALSE(fs::exists(out / "PanoJS.html"));
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    ASSERT_FALSE(host.readFailures.empty());
    EXPECT_EQ(result.Reason, host.readFailures.back());
    // The next job reads the whole file again.
    if (input.tiff)
      test::WriteTestTiff(path, 300, 300, 3, input.tiled);
    else
      test::WriteBytes(path, std::string(300 * 300 * 3, '\x40'));
    ExpectReadyForTheNextJob();
  }
}

// A full-resolution tile that cannot be written ends the job as a lower-level one does,
// with its path and the system's reason; no half tile is ever left under its name.
TEST_F(FaultTest, FullResolutionTileThatCannotBeWrittenEndsTheJob) {
  // A folder where the tile should go.
  ChooseTiff(600, 300);
  const fs::path out = dir.path() / "folder-in-place";
  const fs::path tile = out / "img" / "photo_00000_00001_00000.jpg";
  fs::create_directories(tile);
  Run(out);
  EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(Contains(Message(), "\"" + tile.string() + "\"")) << Message();
  EXPECT_TRUE(Contains(Message(), std::strerror(EISDIR))) << Message();
  EXPECT_FALSE(host.SawStatus("Creating scaled images"));
  EXPECT_FALSE(fs::exists(out / "PanoJS.html"));
  EXPECT_FALSE(fs::exists(tile.string() + ".part"));
  ExpectReadyForTheNextJob();
}

// The output refuses a write part way through the job: a disk that fills at the first tile
// or in the lower levels, a name the system will not take, a tile that comes up short. The
// job ends with the file's path and the system's reason, and nothing after it is written.
TEST_F(FaultTest, OutputThatFailsEndsTheJobWithThePathAndReason) {
  const std::string first = "img/photo_00000_00000_00000.jpg";
  const struct {
    const char* name;
    std::function<void(test::TMemoryOutput&)> fail;
    std::string path;  // the file that fails, relative to the output
    int error;
    bool levelsStarted;
  } cases[] = {
      // The folder's record is the first write.
      {"disk full at the first tile", [](auto& out) { out.FailAfter(1); }, first, ENOSPC, false},
      {"a tile name refused", [](auto& out) { out.FailOn("img/photo_00000_00001_00000.jpg"); },
       "img/photo_00000_00001_00000.jpg", EACCES, false},
      {"a tile cut short", [&](auto& out) { out.ShortWriteOn(first); }, first, ENOSPC, false},
      // 3 x 3 tiles cut, then level 1's second tile.
      {"disk full in the lower levels", [](auto& out) { out.FailAfter(11); },
       "img/photo_00001_00001_00000.jpg", ENOSPC, true},
  };
  ChooseTiff(600, 600);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "memory" / c.name;
    fs::create_directories(out);
    test::TMemoryOutput output;
    c.fail(output);
    opener = [&](const std::string& folder) { return output.Store(folder); };
    host.messages.clear();
    host.statuses.clear();
    Run(out);
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(Contains(Message(), "\"" + (out / c.path).string() + "\"")) << Message();
    EXPECT_TRUE(Contains(Message(), std::strerror(c.error))) << Message();
    EXPECT_EQ(host.SawStatus("Level 2 - scaling row 1+2/3"), c.levelsStarted);
    EXPECT_EQ(output.writes.back(), c.path);
    EXPECT_EQ(output.files.count(c.path), 0u);
    EXPECT_EQ(output.files.count("PanoJS.html"), 0u);
    EXPECT_FALSE(output.committed);
    EXPECT_TRUE(result.Page.empty());
  }
  opener = nullptr;
  ExpectReadyForTheNextJob();
}

// Each file of the final step that the output refuses ends the job, named with the reason.
TEST_F(FaultTest, FinalFilesRefusedByTheOutputAreReported) {
  const struct {
    TViewerLayout layout;
    std::string path;
  } cases[] = {
      {TViewerLayout::PanoJS, "PanoJS.html"},
      {TViewerLayout::Zoomify, "img/ImageProperties.xml"},
      {TViewerLayout::Zoomify, "img/ImageProperties.js"},
      {TViewerLayout::Zoomify, "OpenZoom.html"},
      {TViewerLayout::DeepZoom, "ClientBin/GeneratedImages/dzc_output_images/img.xml"},
      {TViewerLayout::DeepZoom, "ClientBin/GeneratedImages/dzc_output.xml"},
      {TViewerLayout::DeepZoom, "ClientBin/GeneratedImages/dzc_output.js"},
  };
  ChooseTiff(300, 300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path out = dir.path() / "refused" / fs::path(c.path).filename();
    fs::create_directories(out);
    test::TMemoryOutput output;
    output.FailOn(c.path, EROFS);
    opener = [&](const std::string& folder) { return output.Store(folder); };
    settings.Layout = FindLayout(c.layout).Name();
    host.messages.clear();
    host.statuses.clear();
    Run(out);
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(Contains(Message(), "\"" + c.path + "\"")) << Message();
    EXPECT_TRUE(Contains(Message(), std::strerror(EROFS))) << Message();
    EXPECT_FALSE(Contains(host.statuses.back(), "Tiling completed")) << host.statuses.back();
    EXPECT_FALSE(output.committed);
    EXPECT_FALSE(host.busy);
  }
  opener = nullptr;
  settings.Layout = "panojs";
  ExpectReadyForTheNextJob();
}

// The final step (archive, page, descriptors, data scripts) fails with one message naming
// the file and the reason, and the job is not completed.
TEST_F(FaultTest, FinalStepFailuresAreReported) {
  const fs::path assets = dir.path() / "assets";
  fs::create_directories(assets);
  const std::string page = PackViewerEntry("", "PanoJS.html", "@1@@@\n@2@@@\n");
  const struct {
    const char* name;
    TViewerLayout layout;
    std::string archive;   // panojs.z in the asset folder; empty: the program's own
    const char* inTheWay;  // a folder made at this place in the output folder
    std::string said;      // part of the message
  } cases[] = {
      {"archive missing", TViewerLayout::PanoJS, "-", nullptr,
       "is missing: the program's installation is incomplete"},
      {"archive cut short", TViewerLayout::PanoJS, page.substr(0, page.size() - 3), nullptr,
       (assets / "panojs.z").string()},
      {"archive without the page", TViewerLayout::PanoJS, PackViewerEntry("", "x.js", "x"), nullptr,
       "PanoJS.html"},
      {"entry climbing out", TViewerLayout::PanoJS, PackViewerEntry("..\\up", "x.js", "x") + page,
       nullptr, "..\\up"},
      {"entry at the root", TViewerLayout::PanoJS, page + PackViewerEntry("\\etc", "x.js", "x"),
       nullptr, "\\etc"},
      {"a file where an archive folder goes", TViewerLayout::DeepZoom, "", "viewer", "viewer"},
      {"page that cannot be written", TViewerLayout::PanoJS, "", "PanoJS.html", "PanoJS.html"},
      {"descriptor", TViewerLayout::Zoomify, "", "img/ImageProperties.xml", "ImageProperties.xml"},
      {"data script", TViewerLayout::DeepZoom, "", "ClientBin/GeneratedImages/dzc_output.js",
       "dzc_output.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "final" / c.name;
    fs::create_directories(out);
    settings.AssetFolder = ARDENTILE_BINARY_DIR;
    fs::remove(assets / "panojs.z");
    if (!c.archive.empty()) {
      settings.AssetFolder = assets;
      if (c.archive != "-") test::WriteBytes(assets / "panojs.z", c.archive);
    }
    if (c.inTheWay != nullptr) {
      fs::create_directories((out / c.inTheWay).parent_path());
      if (std::string(c.inTheWay) == "viewer")
        test::WriteBytes(out / c.inTheWay, "a file");
      else
        fs::create_directories(out / c.inTheWay);
    }
    settings.Layout = test::TileJob({}, {}, c.layout).Layout;
    ChooseTiff(300, 300);
    host.messages.clear();
    host.statuses.clear();
    Run(out);
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(Contains(Message(), c.said)) << Message();
    EXPECT_FALSE(Contains(host.statuses.back(), "Tiling completed")) << host.statuses.back();
    EXPECT_TRUE(result.Page.empty());
    EXPECT_FALSE(host.busy);
  }
  settings.Layout = "panojs";
  settings.AssetFolder = ARDENTILE_BINARY_DIR;
  ExpectReadyForTheNextJob();
}

// Two jobs into one folder at once: the second is refused at once and writes nothing; the
// first goes on undisturbed.
TEST_F(FaultTest, ASecondJobIntoTheSameFolderIsRefused) {
  ChooseTiff(600, 600);
  const fs::path out = dir.path() / "shared";
  fs::create_directories(out);
  const fs::path other = dir.path() / "other.tif";
  test::WriteTestTiff(other, 300, 200);
  test::FakeHost secondHost;
  TVorel secondVorel;
  const TJobSettings secondSettings = test::TileJob(other, out.string() + "/");
  ASSERT_TRUE(CheckInputFile(secondVorel, other.string(), secondHost, secondHost));
  bool started = false;
  TJobResult second;
  host.onPump = [&] {
    if (started || !host.SawStatus("Creating row tiles")) return;
    started = true;
    second = RunJob(secondSettings, secondVorel, secondHost, {});
  };
  Run(out);
  ASSERT_TRUE(started);
  EXPECT_EQ(second.Outcome, TJobOutcome::Failed);
  ASSERT_EQ(secondHost.messages.size(), 1u);
  EXPECT_TRUE(Contains(secondHost.messages[0], "Another job is writing into the output folder"))
      << secondHost.messages[0];
  EXPECT_FALSE(fs::exists(out / "img" / "other_00000_00000_00000.jpg"));
  EXPECT_EQ(result.Outcome, TJobOutcome::Completed) << Message();
  EXPECT_TRUE(host.messages.empty()) << Message();
  // Once the first has ended, the folder is free again.
  EXPECT_FALSE(fs::exists(out / ".ardentile-lock"));
  EXPECT_EQ(RunJob(secondSettings, secondVorel, secondHost, {}).Outcome, TJobOutcome::Completed);
}

// ardentile-cli run as a user runs it; its exit status and what it said on stderr.
struct TCliRun {
  int status = -1;
  std::string errors;
};

TCliRun RunCli(const test::TempDir& dir, const std::string& arguments,
               const std::function<void()>& whileRunning = nullptr) {
  const fs::path errors = dir.path() / "stderr.txt";
  const std::string command = std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli " + arguments +
                              " >/dev/null 2>" + errors.string();
  TCliRun run;
  std::thread side;
  if (whileRunning) side = std::thread(whileRunning);
  const int status = std::system(command.c_str());
  if (side.joinable()) side.join();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = test::ReadBytes(errors);
  return run;
}

TEST(FaultCli, ExitStatusTellsAFailedJobFromACompletedOne) {
  test::TempDir dir;
  const fs::path image = dir.path() / "photo.tif";
  test::WriteTestTiff(image, 600, 600);

  TMount full(dir.path() / "full", "256k");
  SKIP_UNLESS_MOUNTED(full);
  TCliRun run = RunCli(dir, image.string() + " -o " + (dir.path() / "full").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.errors, std::strerror(ENOSPC))) << run.errors;

  TMount readOnly(dir.path() / "ro", "1m");
  ASSERT_TRUE(readOnly.MakeReadOnly());
  run = RunCli(dir, image.string() + " -o " + (dir.path() / "ro").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.errors, std::strerror(EROFS))) << run.errors;

  // A Kolor Raw file cut short is refused before anything is written.
  const fs::path kro = dir.path() / "short.kro";
  test::WriteTestKro(kro, 300, 300, 200);
  run = RunCli(dir, kro.string() + " -o " + (dir.path() / "short").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.errors, "shorter than its header claims")) << run.errors;
  EXPECT_FALSE(fs::exists(dir.path() / "short"));

  // The output folder taken away as soon as the job has made it.
  const fs::path gone = dir.path() / "gone";
  run = RunCli(dir, image.string() + " --layout panojs --tile-size 128 -o " + gone.string(), [&] {
    for (int wait = 0; wait < 20000 && !fs::exists(gone / "img"); ++wait) usleep(100);
    // The job, failing, removes its lock file meanwhile: try again until all is gone.
    std::error_code error;
    for (int attempt = 0; attempt < 100 && fs::exists(gone); ++attempt) fs::remove_all(gone, error);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.errors, std::strerror(ENOENT))) << run.errors;

  run = RunCli(dir, image.string() + " -o " + (dir.path() / "fine").string());
  EXPECT_EQ(run.status, 0) << run.errors;
}

}  // namespace
}  // namespace ardentile
