/*
 * Checks when a per-process work folder disappears, using real forked processes. A child makes the
 * folder, sends its path through a pipe and exits normally, and the parent waits for it before
 * looking at the disk. One test expects the child's own folder gone; the other plants folders
 * named after a dead pid, a living pid and a near miss, then starts a new child among them.
 */
#include "tests/fuzz/FuzzWorkFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ardentile::fuzz {
namespace {

namespace fs = std::filesystem;

// The work folder a child process made and wrote an input into before it exited normally,
// as a fuzz target ends; empty when the child failed.
fs::path FolderOfAnExitedChild() {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const fs::path& folder = WorkFolder();
    std::ofstream(folder / "input.jpg") << "bytes";
    const std::string text = folder.string();
    const bool told =
        ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(pipeEnds[1]);
    // std::exit runs exit handlers and static destructors, which _exit would skip.
    std::exit(told ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  // read returns 0 only once every write end is closed, so the parent must close its own copy
  // first or wait here for ever.
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  return text;
}

TEST(FuzzWorkFolder, ANormalExitRemovesTheFolderItsProcessMade) {
  const fs::path folder = FolderOfAnExitedChild();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.filename().string().rfind("ardentile-fuzz-", 0), 0u) << folder;
  EXPECT_FALSE(fs::exists(folder)) << folder;
}

TEST(FuzzWorkFolder, TheNextProcessRemovesWhatADeadOneLeftAndSparesTheLiving) {
  // A process that has ended leaves its pid free; its folder stands for one killed mid-run.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  // Until it is reaped, the child is a zombie that still holds its pid.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const fs::path base = TWorkFolder::Base();
  const fs::path left = base / ("ardentile-fuzz-" + std::to_string(dead));
  const fs::path living = base / ("ardentile-fuzz-" + std::to_string(::getpid()));
  // The trailing x means the name does not end in a plain pid; sharing the prefix must not be
  // enough for removal.
  const fs::path foreign = base / ("ardentile-fuzz-" + std::to_string(dead) + "x");
  for (const fs::path& folder : {left, living, foreign}) {
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "input.tif") << "bytes";
  }
  const fs::path made = FolderOfAnExitedChild();
  EXPECT_FALSE(made.empty());
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(living / "sub" / "input.tif"));
  EXPECT_TRUE(fs::exists(foreign / "sub" / "input.tif"));
  for (const fs::path& folder : {left, living, foreign}) fs::remove_all(folder);
}

}  // namespace
}  // namespace ardentile::fuzz
