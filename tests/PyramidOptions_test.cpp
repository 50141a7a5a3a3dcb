// The command line of the layouts built from pixels, as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

struct TRun {
  // Stays -1 if the command could not be started or did not exit normally, which no test takes for
  // an expected status.
  int status = -1;
  std::string out;
};

// stdout and the exit status; stderr joins stdout.
TRun RunCli(const std::string& args) {
  TRun run;
  // The line goes through the shell, so arguments with special characters need their own quotes.
  const std::string command =
      std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli " + args + " 2>&1";
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // The output is read to its end first: a program still writing into a full pipe would not
    // finish, and pclose waits for it.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

// Each test gets its own temporary folder with a 300 × 200 picture in it.
class PyramidOptions : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string input;
  void SetUp() override {
    input = (dir.path() / "photo.tif").string();
    test::WriteTestTiff(input, 300, 200);
  }
};

TEST_F(PyramidOptions, WritesTheChosenLayoutFormatAndContainer) {
  const TRun dzi = RunCli(input + " --layout dzi --format webp --overlap 0 --tile-size 100");
  ASSERT_EQ(dzi.status, 0) << dzi.out;
  // Without -o the output is a folder named after the input, beside it.
  EXPECT_NE(test::ReadBytes(dir.path() / "photo/photo.dzi")
                .find("Format=\"webp\" Overlap=\"0\" TileSize=\"100\""),
            std::string::npos);
  // 300 × 200 in tiles of 100 is 3 × 2, so the last tile is 2_1; ten levels make the full one
  // number 9.
  EXPECT_TRUE(fs::exists(dir.path() / "photo/photo_files/9/2_1.webp"));

  // Also covers the form with an equals sign and a layout name in capitals. The output name gets
  // .zip added.
  const TRun zip = RunCli(input + " --layout=IIIF --iiif-version 2 --container zip -o " +
                          (dir.path() / "museum").string());
  ASSERT_EQ(zip.status, 0) << zip.out;
  EXPECT_NE(zip.out.find((dir.path() / "museum.zip").string()), std::string::npos) << zip.out;
  EXPECT_TRUE(fs::exists(dir.path() / "museum.zip"));

  // The quotes keep the shell from reading # as the start of a comment.
  const TRun xyz = RunCli(input + " --layout xyz --chroma 444 --background '#102030' -o " +
                          (dir.path() / "map").string());
  ASSERT_EQ(xyz.status, 0) << xyz.out;
  EXPECT_TRUE(fs::exists(dir.path() / "map/1/1/0.jpg"));
}

TEST_F(PyramidOptions, SettingsOutsideALayoutsRangeAreUsageErrors) {
  for (const char* args : {" --layout xyz --tile-size 512", " --layout dzi --overlap 9",
                           " --layout dzi --tile-size 8", " --layout iiif --overlap 1",
                           " --layout dzi --iiif-version 2", " --layout dzi --format gif",
                           " --layout dzi --chroma 422", " --layout dzi --background pink"}) {
    const TRun run = RunCli(input + args);
    EXPECT_EQ(run.status, 2) << args << "\n" << run.out;
  }
  // The default output folder must not appear, so the refusal comes before anything is written
  // there.
  EXPECT_FALSE(fs::exists(dir.path() / "photo"));
}

}  // namespace
}  // namespace ardentile
