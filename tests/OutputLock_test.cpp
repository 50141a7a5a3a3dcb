/*
 * Checks that an output folder has one writer at a time, within a process and across processes.
 * The lock lasts as long as its object: the constructor takes it or throws, and the destructor
 * releases it and removes the lock file. The file's presence alone does not mean the folder is
 * held.
 */
#include "engine/OutputLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "base/Failure.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TEST(OutputLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  test::TempDir dir;
  // On the heap, so it can be released midway through the test.
  auto first = std::make_unique<TOutputLock>(dir.folder());
  EXPECT_TRUE(fs::exists(dir.path() / ".ardentile-lock"));
  try {
    TOutputLock second(dir.folder());
    FAIL() << "two jobs hold one folder";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what())
                  .find("Another job is writing into the output folder \"" + dir.folder() + "\""),
              std::string::npos)
        << error.what();
  }
  first.reset();
  EXPECT_FALSE(fs::exists(dir.path() / ".ardentile-lock"));
  EXPECT_NO_THROW(TOutputLock again(dir.folder()));
}

TEST(OutputLock, HoldsAgainstAnotherProcess) {
  test::TempDir dir;
  TOutputLock held(dir.folder());
  const pid_t child = ::fork();
  if (child == 0) {
    // The child reports through its exit code and leaves by _exit, so it never runs the
    // destructors of its copies of the lock and the temporary folder.
    try {
      TOutputLock other(dir.folder());
      ::_exit(0);
    } catch (...) {
      ::_exit(1);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(OutputLock, AStaleLockFileFromAJobThatDiedIsTakenOver) {
  test::TempDir dir;
  test::WriteBytes(dir.path() / ".ardentile-lock", "");
  { TOutputLock lock(dir.folder()); }
  EXPECT_FALSE(fs::exists(dir.path() / ".ardentile-lock"));
}

TEST(OutputLock, AFolderThatIsNotThereIsAFileFailure) {
  test::TempDir dir;
  EXPECT_THROW(TOutputLock((dir.path() / "gone").string() + "/"), TFailure);
}

}  // namespace
}  // namespace ardentile
