// The command line as a user runs it: exit statuses, messages and what it prints.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs ardentile-cli with the arguments; `interruptOn` sends Ctrl-C once stderr shows it.
TRun RunCli(const std::vector<std::string>& args, const std::string& interruptOn = "") {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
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
  for (ssize_t got; (got = read(errPipe[0], buffer.data(), buffer.size())) > 0;) {
    run.err.append(buffer.data(), static_cast<std::size_t>(got));
    if (!interrupted && !interruptOn.empty() && run.err.find(interruptOn) != std::string::npos) {
      kill(child, SIGINT);
      interrupted = true;
    }
  }
  for (ssize_t got; (got = read(outPipe[0], buffer.data(), buffer.size())) > 0;)
    run.out.append(buffer.data(), static_cast<std::size_t>(got));
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class CliTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string Path(const std::string& name) const { return (dir.path() / name).string(); }
};

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  test::WriteTestTiff(Path("a.tif"), 10, 10);
  const std::vector<std::vector<std::string>> cases{{},
                                                    {Path("missing.tif")},
                                                    {Path("a.tif"), "--tile-size", "300"},
                                                    {Path("a.tif"), "--quality", "101"},
                                                    {Path("a.tif"), "--layout", "flash"},
                                                    {Path("a.tif"), "--raw-size", "12by3"}};
  for (const auto& args : cases) EXPECT_EQ(RunCli(args).status, 2) << testing::PrintToString(args);
  const TRun help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--layout", "--tile-size", "--quality", "--filter", "--raw-size",
                             "--raw-bits", "--threads", "--output"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST_F(CliTest, CompletedJobPrintsThePageAndExitsWithZero) {
  test::WriteTestTiff(Path("photo.tif"), 300, 200);
  const TRun run = RunCli({Path("photo.tif"), "-o", Path("out"), "--layout", "deepzoom"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, dir.folder() + "out/DeepZoom.html\n");
  EXPECT_NE(run.err.find("Tiling completed. 11 tiles created. Elapsed time : 00:00:0"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(Path("out/ClientBin/GeneratedImages/dzc_output.xml")));
}

TEST_F(CliTest, RefusedInputsExitWithOneAndSayWhy) {
  test::WriteBytes(Path("three.kro"), test::KroHeader(10, 10, 8, 3));
  test::WriteBytes(Path("plain.raw"), std::string(300, '\x40'));
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{Path("three.kro")}, "The number of color channels must be 4"},
      {{Path("plain.raw")}, "--raw-size"},
      {{Path("plain.raw"), "--raw-size", "11x9"}, "does not match the file (100 pixels)"},
  };
  for (const auto& c : cases) {
    const TRun run = RunCli(c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const TRun raw = RunCli({Path("plain.raw"), "--raw-size", "10x10", "--layout", "none"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_TRUE(fs::exists(Path("img/plain_00000_00000_00000.jpg")));
}

TEST_F(CliTest, ReadErrorIsNotASuccess) {
  test::WriteTestKro(Path("cut.kro"), 64, 64, 10);
  const TRun run = RunCli({Path("cut.kro"), "--layout", "none"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Read file error"), std::string::npos);
}

TEST_F(CliTest, CtrlCStopsTheJobLikeStop) {
  // Large enough that the job is still reading when Ctrl-C comes.
  test::WriteTestKro(Path("big.kro"), 3000, 3000, 3000);
  const TRun run =
      RunCli({Path("big.kro"), "--layout", "none", "--tile-size", "128"}, "Exporting row");
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("Tiling aborted"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ardentile
