// --resume, --shard and --merge as a user runs them: separate ardentile-cli processes, killed
// part way (SIGKILL, as a power loss or kill -9 leaves a job) or run side by side, and their
// output folders compared byte for byte with one uninterrupted run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// Starts ardentile-cli with the arguments, stdout and stderr into the log file.
pid_t Start(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, 1);
    ::dup2(file, 2);
    std::vector<std::string> all{std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

int Wait(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every file and folder under root with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    tree[fs::relative(entry.path(), root).string()] =
        entry.is_directory() ? "<folder>" : test::ReadBytes(entry.path());
  return tree;
}

// The names in the first tree that the second lacks, has more of, or holds other bytes under.
std::string TreeDifference(const std::map<std::string, std::string>& want,
                           const std::map<std::string, std::string>& got) {
  std::string text;
  for (const auto& [path, bytes] : want) {
    const auto other = got.find(path);
    if (other == got.end())
      text += "missing " + path + "\n";
    else if (other->second != bytes)
      text += "differs " + path + "\n";
  }
  for (const auto& [path, bytes] : got)
    if (want.count(path) == 0) text += "extra " + path + "\n";
  return text.substr(0, 2000);
}

std::size_t CountFiles(const fs::path& folder, const std::string& part) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().find(part) != std::string::npos) ++count;
  return count;
}

class ResumeTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  // A photo-like image: its tiles take long enough to encode for a job to be caught midway.
  fs::path Sample(uint32_t width, uint32_t height, const char* name = "photo.tif",
                  const char* raw = nullptr) {
    const fs::path image = dir.path() / name;
    std::string command = std::string(ARDENTILE_BINARY_DIR) + "/ardentile-sample " +
                          image.string() + " " + std::to_string(width) + " " +
                          std::to_string(height) + " --seed 5";
    if (raw != nullptr) command += std::string(" --raw ") + (dir.path() / raw).string();
    EXPECT_EQ(std::system((command + " >/dev/null").c_str()), 0);
    return image;
  }

  int Run(const std::vector<std::string>& args, std::string* log = nullptr) {
    const fs::path file = dir.path() / "run.log";
    const int status = ExitCode(Wait(Start(args, file)));
    if (log != nullptr) *log = test::ReadBytes(file);
    return status;
  }

  // Runs the job and kills it (SIGKILL) as soon as `ready` holds; whether it was killed.
  bool RunAndKill(const std::vector<std::string>& args, const std::function<bool()>& ready) {
    const pid_t child = Start(args, dir.path() / "killed.log");
    int status = 0;
    for (;;) {
      if (::waitpid(child, &status, WNOHANG) == child) return false;  // it ended first
      if (ready()) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(child, SIGKILL);
    status = Wait(child);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
};

// A job killed during the cut, during the lower levels or during its final step, then
// resumed, leaves what one uninterrupted run leaves. A headerless raw input is read on from
// its first tile row not complete by a seek.
TEST_F(ResumeTest, AJobKilledAnywhereAndResumedEqualsOneRun) {
  Sample(3600, 2800, "photo.tif", "photo.raw");
  const std::string input = (dir.path() / "photo.raw").string();
  const std::vector<std::string> options{input,    "--raw-size",  "3600x2800", "--layout",
                                         "panojs", "--tile-size", "128",       "--threads",
                                         "1",      "--quality",   "85"};
  const auto with = [&](const fs::path& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", out.string()});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(Run(with(dir.path() / "whole")), 0);
  const auto want = Tree(dir.path() / "whole");
  const std::size_t fullResolution = CountFiles(dir.path() / "whole/img", "photo_00000_");
  const std::size_t firstLevel = CountFiles(dir.path() / "whole/img", "photo_00001_");
  ASSERT_EQ(fullResolution, 29u * 22u);

  const struct {
    const char* when;
    std::function<bool(const fs::path& img)> ready;
  } cases[] = {
      {"during the cut",
       [&](const fs::path& img) { return CountFiles(img, "photo_00000_") >= 7 * 29; }},
      {"during the levels",
       [&](const fs::path& img) { return CountFiles(img, "photo_00001_") >= firstLevel / 3; }},
  };
  for (const auto& c : cases) {
    const fs::path out = dir.path() / c.when;
    ASSERT_TRUE(RunAndKill(with(out), [&] { return c.ready(out / "img"); }))
        << "the job ended before it could be killed " << c.when;
    std::string log;
    ASSERT_EQ(Run(with(out, {"--resume"}), &log), 0) << log;
    EXPECT_EQ(TreeDifference(want, Tree(out)), "") << c.when;
    // Complete rows are neither read nor cut again.
    EXPECT_EQ(log.find("Exporting row 1/"), std::string::npos) << log;
  }

  // The final step cut short: some of the viewer's files there, the page not yet filled in.
  const fs::path out = dir.path() / "final";
  fs::copy(dir.path() / "whole", out, fs::copy_options::recursive);
  fs::remove(out / "PanoJS.html");
  for (const auto& entry : fs::recursive_directory_iterator(out / "viewer"))
    if (entry.is_regular_file() && entry.path().extension() == ".js") {
      fs::resize_file(entry.path(), fs::file_size(entry.path()) / 2);
      break;
    }
  std::string log;
  ASSERT_EQ(Run(with(out, {"--resume"}), &log), 0) << log;
  EXPECT_EQ(TreeDifference(want, Tree(out)), "") << "after the final step";
  EXPECT_EQ(log.find("Exporting row"), std::string::npos) << log;
}

TEST_F(ResumeTest, ResumingRefusesAnotherInputOrOtherSettings) {
  const fs::path image = Sample(700, 500);
  const std::string out = (dir.path() / "out").string();
  ASSERT_EQ(Run({image.string(), "--layout", "panojs", "-o", out, "--quality", "80"}), 0);
  const auto before = Tree(out);
  std::string log;
  EXPECT_EQ(
      Run({image.string(), "--layout", "panojs", "-o", out, "--quality", "70", "--resume"}, &log),
      1);
  EXPECT_NE(log.find("it was made with another quality (80; this run: 70)"), std::string::npos)
      << log;
  EXPECT_EQ(
      Run({image.string(), "-o", out, "--quality", "80", "--layout", "zoomify", "--resume"}, &log),
      1);
  EXPECT_NE(log.find("another layout (panojs; this run: zoomify)"), std::string::npos) << log;
  // What the reader makes of the pixels counts too.
  EXPECT_EQ(Run({image.string(), "--layout", "panojs", "-o", out, "--quality", "80", "--background",
                 "black", "--resume"},
                &log),
            1);
  EXPECT_NE(log.find("background"), std::string::npos) << log;
  // The same name and pixels, written again: another file as far as the record can tell.
  fs::last_write_time(image, fs::last_write_time(image) + std::chrono::seconds(1));
  EXPECT_EQ(
      Run({image.string(), "--layout", "panojs", "-o", out, "--quality", "80", "--resume"}, &log),
      1);
  EXPECT_NE(log.find("it was made from another input"), std::string::npos) << log;
  EXPECT_EQ(TreeDifference(before, Tree(out)), "") << "a refused run changed the folder";
  EXPECT_EQ(
      Run({image.string(), "--layout", "panojs", "-o", (dir.path() / "empty").string(), "--resume"},
          &log),
      1);
  EXPECT_NE(log.find("it holds no record of a job"), std::string::npos) << log;
}

// Four shards run side by side as separate processes, then the merge: the folder holds what
// one run leaves, for every layout. 7 tile rows in 4 bands of 1 and 2 rows, the last row short.
TEST_F(ResumeTest, ShardsAndTheMergeEqualOneRunForEachLayout) {
  const fs::path image = Sample(1900, 1700);
  for (const char* layout : {"panojs", "zoomify", "deepzoom", "none"}) {
    const std::vector<std::string> options{image.string(), "--layout",  layout, "--quality",
                                           "80",           "--threads", "1"};
    const auto with = [&](const std::string& out, std::vector<std::string> more) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {"-o", (dir.path() / layout / out).string()});
      args.insert(args.end(), more.begin(), more.end());
      return args;
    };
    ASSERT_EQ(Run(with("whole", {})), 0) << layout;
    std::vector<pid_t> shards;
    for (int k = 1; k <= 4; ++k)
      shards.push_back(Start(with("sharded", {"--shard", std::to_string(k) + "/4"}),
                             dir.path() / layout / ("shard" + std::to_string(k) + ".log")));
    for (std::size_t k = 0; k < shards.size(); ++k) {
      const fs::path shardLog = dir.path() / layout / ("shard" + std::to_string(k + 1) + ".log");
      EXPECT_EQ(ExitCode(Wait(shards[k])), 0)
          << layout << " shard " << k + 1 << ":\n"
          << std::string(std::istreambuf_iterator<char>(std::ifstream(shardLog).rdbuf()), {});
    }
    std::string log;
    ASSERT_EQ(Run(with("sharded", {"--merge", "4"}), &log), 0) << layout << "\n" << log;
    EXPECT_EQ(
        TreeDifference(Tree(dir.path() / layout / "whole"), Tree(dir.path() / layout / "sharded")),
        "")
        << layout;
  }
}

TEST_F(ResumeTest, TheMergeIsRefusedWhileAShardIsMissing) {
  const fs::path image = Sample(600, 600);
  const std::string out = (dir.path() / "out").string();
  for (const char* shard : {"1/3", "3/3"})
    ASSERT_EQ(Run({image.string(), "--layout", "panojs", "-o", out, "--shard", shard}), 0);
  std::string log;
  EXPECT_EQ(Run({image.string(), "--layout", "panojs", "-o", out, "--merge", "3"}, &log), 1);
  EXPECT_NE(log.find("Shard 2 of 3 has not completed there"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir.path() / "out/PanoJS.html"));
  ASSERT_EQ(Run({image.string(), "--layout", "panojs", "-o", out, "--shard", "2/3"}), 0);
  EXPECT_EQ(Run({image.string(), "--layout", "panojs", "-o", out, "--merge", "3"}, &log), 0) << log;
  EXPECT_EQ(CountFiles(dir.path() / "out", ".ardentile-shard-"), 0u);
}

TEST_F(ResumeTest, TheOptionsAreCheckedBeforeAnyWork) {
  const fs::path image = Sample(64, 64);
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--shard", "0/4"},
           {"--shard", "5/4"},
           {"--shard", "4"},
           {"--shard", "1/4x"},
           {"--shard", "+1/4"},
           {"--merge", "0"},
           {"--merge", "two"},
           {"--shard", "1/2", "--merge", "2"},
       }) {
    std::vector<std::string> args{image.string(), "-o", (dir.path() / "out").string()};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(Run(args), 2) << bad[0] << " " << bad[1];
  }
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

}  // namespace
}  // namespace ardentile

namespace ardentile {
namespace {

// The files a job writes as it goes: the viewer's files come all at once at its end.
std::size_t CountTiles(const fs::path& root) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it.depth() == 0 && it->path().filename() == "viewer") it.disable_recursion_pending();
    if (it->is_regular_file()) ++count;
  }
  return count;
}

// The layouts built from pixels keep their levels' lines in memory: a job killed part way
// goes on from the state it last saved, and shards hand the merge the lines of one level.
// Either way the folder ends as one uninterrupted run leaves it.
TEST_F(ResumeTest, PixelLayoutsKilledOrSplitEqualOneRun) {
  const fs::path image = Sample(2100, 2600);
  for (const char* layout : {"dzi", "iiif", "xyz"}) {
    SCOPED_TRACE(layout);
    const std::vector<std::string> options{image.string(), "--layout",  layout, "--quality",
                                           "80",           "--threads", "1"};
    const auto with = [&](const std::string& out, std::vector<std::string> more = {}) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {"-o", (dir.path() / layout / out).string()});
      args.insert(args.end(), more.begin(), more.end());
      return args;
    };
    ASSERT_EQ(Run(with("whole")), 0);
    const auto want = Tree(dir.path() / layout / "whole");
    const std::size_t files = CountTiles(dir.path() / layout / "whole");

    std::vector<pid_t> shards;
    for (int k = 1; k <= 3; ++k)
      shards.push_back(Start(with("sharded", {"--shard", std::to_string(k) + "/3"}),
                             dir.path() / layout / ("shard" + std::to_string(k) + ".log")));
    for (const pid_t shard : shards) EXPECT_EQ(ExitCode(Wait(shard)), 0);
    std::string log;
    ASSERT_EQ(Run(with("sharded", {"--merge", "3"}), &log), 0) << log;
    EXPECT_EQ(TreeDifference(want, Tree(dir.path() / layout / "sharded")), "");

    const struct {
      const char* when;
      std::function<bool(const fs::path& out)> ready;
    } kills[] = {
        {"once a state is saved",
         [](const fs::path& out) { return fs::exists(out / ".ardentile-state"); }},
        // A state is there from the first tile row on; asking for it too keeps a poll that
        // comes late from killing a job that has already finished.
        {"with a third of the files written",
         [&](const fs::path& out) {
           return CountTiles(out) >= files / 3 && fs::exists(out / ".ardentile-state");
         }},
    };
    for (const auto& kill : kills) {
      const fs::path out = dir.path() / layout / kill.when;
      ASSERT_TRUE(RunAndKill(with(kill.when), [&] { return kill.ready(out); }))
          << "the job ended before it could be killed " << kill.when;
      ASSERT_EQ(Run(with(kill.when, {"--resume"}), &log), 0) << log;
      EXPECT_EQ(TreeDifference(want, Tree(out)), "") << kill.when;
      // Lines already made into tiles are not read again.
      EXPECT_EQ(log.find("Reading line 1/"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace ardentile
