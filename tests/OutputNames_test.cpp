#include "engine/OutputNames.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "base/Failure.h"
#include "engine/RunJob.h"
#include "layouts/Layout.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// A job of a layout over a small image named `stem`, into dir/out (a zip: dir/out.zip).
struct TNamedJob {
  test::TempDir dir;
  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings;

  TNamedJob(const TLayout& layout, const std::string& stem, bool zip) {
    const fs::path input = dir.path() / (stem + ".tif");
    test::WriteTestTiff(input, 300, 200);
    EXPECT_TRUE(CheckInputFile(vorel, input.string(), host, host));
    settings.Layout = layout.Name();
    settings.Input = input;
    settings.Output = dir.folder() + "out/";
    settings.AssetFolder = ARDENTILE_BINARY_DIR;
    settings.Container = zip ? TContainer::Zip : TContainer::Folder;
    if (!zip) fs::create_directories(settings.Output);
  }
  TJobResult Run() { return RunJob(settings, vorel, host, {}); }
  // Whether the job showed a step of reading its input.
  bool Read() const {
    for (const std::string& status : host.statuses)
      if (status.starts_with("Reading") || status.starts_with("Exporting")) return true;
    return false;
  }
};

// A record of a job of the layout over an image of that name, every setting given.
TJobRecord RecordOf(const TLayout& layout, const std::string& stem) {
  TJobRecord record{std::string(layout.Name()), stem, 3000, 2000, 256};
  record.Quality = 90;
  record.Filter = 3;
  if (layout.LevelOrigin() == TLevelOrigin::Pixels) {
    record.Format = "jpeg";
    record.Overlap = 0;
    record.Chroma = 420;
    record.Background = std::array<uint8_t, 3>{255, 255, 255};
    if (layout.OwnOption("iiif-version")) record.IiifVersion = 3;
  }
  return record;
}

// An input whose name, with what a layout adds to it and the temporary name a file is written
// under, is longer than the file system takes is refused before the job reads a line, where
// the layout names files after the image; the others do not mind it.
TEST(OutputNames, ANameTooLongForTheFileSystemIsRefusedBeforeReading) {
  const std::string stem(251, 'n');
  for (const TLayout* layout : Layouts()) {
    SCOPED_TRACE(layout->Name());
    TNamedJob job(*layout, stem, false);
    const TLongestName longest = LongestOutputName(*layout, RecordOf(*layout, stem));
    ASSERT_GT(longest.WrittenBytes, 0u);
    const bool named = longest.Path.find(stem) != std::string::npos;
    const TJobResult result = job.Run();
    if (!named) {
      EXPECT_EQ(result.Outcome, TJobOutcome::Completed) << result.Reason;
      continue;
    }
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    EXPECT_NE(result.Reason.find("File name too long"), std::string::npos) << result.Reason;
    EXPECT_NE(result.Reason.find(stem), std::string::npos) << result.Reason;
    EXPECT_FALSE(job.Read());
    EXPECT_EQ(result.Tiles, 0u);
    EXPECT_TRUE(test::FilesUnder(job.settings.Output).empty());
  }
}

// The layouts that name their files after the image are those the check has to catch.
TEST(OutputNames, TheLongestNameIsWrittenUnderItsTemporaryName) {
  const std::string stem(40, 'n');
  const struct {
    const char* layout;
    std::string path;
  } cases[] = {
      {"dzi", stem + "_files"},
      {"panojs", "img/" + stem + "_00000_00000_00000.jpg"},
      {"none", "img/" + stem + "_00000_00000_00000.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const TLayout* layout = FindLayout(c.layout);
    ASSERT_NE(layout, nullptr);
    const TJobRecord record = RecordOf(*layout, stem);
    const TLongestName longest = LongestOutputName(*layout, record);
    EXPECT_EQ(longest.Path, c.path);
    const std::string name = fs::path(c.path).filename().string();
    EXPECT_EQ(longest.WrittenBytes, std::string("." + name + ".1a2b3c4d.part").size());
    EXPECT_THROW(RefuseUnwritableOutput(*layout, record, "/tmp", false, longest.WrittenBytes - 1),
                 TFailure);
    EXPECT_NO_THROW(RefuseUnwritableOutput(*layout, record, "/tmp", false, longest.WrittenBytes));
  }
}

// A zip whose path is a folder is refused before the job reads a line, and the folder is left
// as it was.
TEST(OutputNames, AZipWhosePathIsAFolderIsRefusedBeforeReading) {
  for (const TLayout* layout : Layouts()) {
    SCOPED_TRACE(layout->Name());
    TNamedJob job(*layout, "photo", true);
    const fs::path zip = job.dir.path() / "out.zip";
    fs::create_directories(zip);
    test::WriteBytes(zip / "notes.txt", "the user's");
    const TJobResult result = job.Run();
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    EXPECT_EQ(result.Reason, "Cannot create file \"" + zip.string() + "\". Is a directory");
    EXPECT_FALSE(job.Read());
    EXPECT_EQ(test::FilesUnder(zip),
              (std::map<std::string, std::string>{{"notes.txt", "the user's"}}));
  }
}

}  // namespace
}  // namespace ardentile
