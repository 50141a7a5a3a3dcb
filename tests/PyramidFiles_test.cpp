/*
 * Checks that a job's record alone is enough to tell which files and folders belong to the job.
 * Records are made from a layout's plan, written as text and parsed back, and the plan recovered
 * from them must carry the same layout options. From a record comes a set of job files, which is
 * asked about single paths, folders and temporary names, with near misses beside the right ones.
 * One test runs real jobs and compares the folder they leave with the names listed from the record
 * read back from it.
 */
#include "layouts/PyramidFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/JobFolder.h"
#include "engine/RunJob.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// Makes a record the way a job would, by planning the layout first, so the size and tile size must
// be ones the layout accepts.
TJobRecord Record(const char* layoutName, uint32_t width, uint32_t height, uint32_t tileSize,
                  int iiifVersion = 3) {
  TJobSettings settings;
  settings.Input = "photo.tif";
  settings.Layout = layoutName;
  settings.TileSize = tileSize;
  const TPixelLayout& layout = *FindPixelLayout(layoutName);
  // Set only where the layout declares the option, because Plan throws on an option the layout
  // does not take.
  if (layout.OwnOption("iiif-version"))
    settings.LayoutValues["iiif-version"] = std::to_string(iiifVersion);
  return PyramidJobRecord(layout, layout.Plan(width, height, settings), "no such file", false);
}

// The options declared before the layouts declared their own keep the record lines they
// always had, default included where it always was, and come back from them.
TEST(PyramidFiles, OlderOptionsKeepTheirRecordLines) {
  // Each expected text begins and ends with a line break, so it matches whole lines that follow
  // one another in that order.
  const struct {
    const char* layout;
    TLayoutValues values;
    const char* lines;
  } cases[] = {
      {"dzi", {}, "\noverlap=1\nchroma=420\nbackground=ffffff\n"},
      {"dzi", {{"overlap", "3"}}, "\noverlap=3\n"},
      {"iiif", {}, "\noverlap=0\nchroma=420\nbackground=ffffff\niiif-version=3\n"},
      {"iiif",
       {{"iiif-version", "2"}, {"iiif-id", "https://example.org/i"}},
       "\niiif-version=2\niiif-id=https://example.org/i\n"},
      {"xyz", {}, "\noverlap=0\nchroma=420\nbackground=ffffff\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    TJobSettings settings;
    settings.Input = "photo.tif";
    settings.LayoutValues = c.values;
    const TPixelLayout& layout = *FindPixelLayout(c.layout);
    const TJobRecord record =
        PyramidJobRecord(layout, layout.Plan(600, 300, settings), "no such file", false);
    const std::string text = FormatJobRecord(record);
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
    // Options with a line of their own must not turn up a second time under the general prefix.
    EXPECT_EQ(text.find("option-"), std::string::npos) << text;
    const std::optional<TPyramidPlan> again = PyramidPlanOf(layout, record);
    ASSERT_TRUE(again);
    // The values come back as they were given, not filled in: with no options set, the dzi record
    // says overlap=1, yet the recovered map is empty.
    EXPECT_EQ(again->Settings.LayoutValues, c.values);
  }
}

// Nearly every setting is given an unusual value, so a field lost in the text would show up as a
// difference after parsing.
TEST(PyramidFiles, TheRecordHoldsWhatDecidesTheFiles) {
  TJobSettings settings;
  settings.Input = "photo.tif";
  settings.Layout = "iiif";
  settings.TileSize = 16;
  settings.Quality = 1;
  settings.Format = "webp";
  settings.Chroma = TChroma::Full444;
  settings.Background = {1, 2, 254};
  const std::string id = "https://example.org/iiif/photo";
  settings.LayoutValues = {{"iiif-version", "2"}, {"iiif-id", id}};
  const TPixelLayout& iiifLayout = *FindPixelLayout("iiif");
  const TJobRecord iiif =
      PyramidJobRecord(iiifLayout, iiifLayout.Plan(900, 40, settings), "no such file", true);
  EXPECT_EQ(ParseJobRecord(FormatJobRecord(iiif)), iiif);
  // Under the lines they always had, not as options of the layout.
  EXPECT_EQ(iiif.IiifVersion, 2u);
  // The two options sit in fields of their own, which leaves the general map empty, while the
  // recovered plan has them back in its map.
  EXPECT_EQ(iiif.IiifId, id);
  EXPECT_EQ(iiif.LayoutValues, TLayoutValues{});
  EXPECT_EQ(iiif.Overlap, 0);
  const std::optional<TPyramidPlan> again = PyramidPlanOf(iiifLayout, iiif);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Settings.LayoutValues, settings.LayoutValues);
  // Another layout takes no IIIF settings.
  settings.Layout = "dzi";
  // The IIIF options are still in the settings at this point. They are cleared only afterwards, so
  // that the same settings can then be planned as dzi.
  EXPECT_THROW(FindPixelLayout("dzi")->Plan(900, 40, settings), std::invalid_argument);
  settings.LayoutValues.clear();
  const TPixelLayout& dziLayout = *FindPixelLayout("dzi");
  const TJobRecord dzi =
      PyramidJobRecord(dziLayout, dziLayout.Plan(900, 40, settings), "no such file", false);
  // For a layout without these options, 0 and the empty string stand for not set.
  EXPECT_EQ(dzi.IiifVersion, 0u);
  EXPECT_EQ(dzi.IiifId, "");
  EXPECT_EQ(dzi.Overlap, 1);
  EXPECT_EQ(ParseJobRecord(FormatJobRecord(dzi)), dzi);
  // Only what the layout takes is a record of it.
  for (const auto& [record, good] : std::vector<std::pair<TJobRecord, bool>>{
           {Record("dzi", 600, 300, 4096), true},
           {[] {
              // The field is changed after the record is made, so the bad value reaches the parser
              // without Plan having a say. The cases below do the same, each spoiling one field of
              // a record that is otherwise good.
              auto r = Record("dzi", 600, 300, 16);
              r.TileSize = 8;
              return r;
            }(),
            false},
           {[] {
              // A tile size that another layout could take is still refused for xyz.
              auto r = Record("xyz", 600, 300, 256);
              r.TileSize = 512;
              return r;
            }(),
            false},
           {[] {
              auto r = Record("dzi", 600, 300, 254);
              r.Overlap = 9;
              return r;
            }(),
            false},
           {[] {
              auto r = Record("xyz", 600, 300, 256);
              r.Format = "gif";
              return r;
            }(),
            false},
           {[] {
              // A version is refused on a layout that has no such option, even though 3 is a good
              // value for iiif.
              auto r = Record("xyz", 600, 300, 256);
              r.IiifVersion = 3;
              return r;
            }(),
            false},
           {[] {
              auto r = Record("iiif", 600, 300, 256);
              r.IiifVersion = 4;
              return r;
            }(),
            false},
           {[] {
              // This dzi record has to name its background; leaving it out makes the record
              // unreadable.
              auto r = Record("dzi", 600, 300, 254);
              r.Background.reset();
              return r;
            }(),
            false},
       })
    EXPECT_EQ(ParseJobRecord(FormatJobRecord(record)).has_value(), good) << FormatJobRecord(record);
}

TEST(PyramidFiles, NameTheTilesOfThePlanAndNothingBeyond) {
  // Asset paths are handed in by the caller, so only the sets made with this list know index.html
  // and the viewer's folder.
  const std::vector<std::string> assets{"index.html", "viewer/ardentile-viewer.js"};
  // 11 levels; the full one 3 x 2 tiles of 254.
  const auto dzi = JobFilesOf(Record("dzi", 600, 300, 254), assets);
  // With tiles of 510, a width of 600 needs two columns, so 2_0 is outside this grid though it is
  // inside the one for 254.
  const auto dzi510 = JobFilesOf(Record("dzi", 600, 300, 510), {});
  // 11 levels: 4 x 3 tiles of 256, then 2 x 2, then levels in one request (250 x 175 ...).
  const auto iiif3 = JobFilesOf(Record("iiif", 1000, 700, 256), {});
  // Version 2 names a size by its width alone, as in "232,", where version 3 writes "232,188".
  // Each set must refuse the other's form.
  const auto iiif2 = JobFilesOf(Record("iiif", 1000, 700, 256, 2), {});
  // Zoom 0 to 2; zoom 2 is 3 x 2 tiles.
  const auto xyz = JobFilesOf(Record("xyz", 600, 300, 256), assets);
  ASSERT_TRUE(dzi && dzi510 && iiif3 && iiif2 && xyz);
  // The numbers follow from the grid. In the iiif case the last full tile starts at 768,512 and is
  // 1000 - 768 = 232 by 700 - 512 = 188. One level down the picture is 500 x 350, and its last
  // tile covers 512,512,488,188 of the original at 244 x 94. Temporary names put a dot in front,
  // so a file that already starts with a dot gets two. A name must match exactly as written: 02_1
  // is not 2_1.
  const struct {
    const TJobFiles* files;
    const char* path;
    bool has;
  } cases[] = {
      {dzi.get(), ".ardentile-job", true},
      {dzi.get(), ".ardentile-lock", true},
      {dzi.get(), "photo.dzi", true},
      {dzi.get(), ".photo.dzi.part", true},
      {dzi.get(), "ardentile-data.js", true},
      {dzi.get(), "index.html", true},
      {dzi.get(), "viewer/.ardentile-viewer.js.part", true},
      {dzi.get(), "info.json", false},
      {dzi.get(), "photo_files/10/2_1.jpg", true},
      {dzi.get(), "photo_files/10/.2_1.jpg.part", true},
      {dzi.get(), "photo_files/10/2_1.jpg.part", false},
      {dzi.get(), "photo_files/10/.2_1.jpg.0a1b2c3d.part", true},
      {dzi.get(), "photo_files/10/.3_0.jpg.0a1b2c3d.part", false},
      {dzi.get(), ".photo.dzi.0a1b2c3d.part", true},
      {dzi.get(), "..ardentile-job.0a1b2c3d.part", true},
      {dzi.get(), "..ardentile-state.0a1b2c3d.part", true},
      {dzi.get(), "..ardentile-shard-1-of-2.state.0a1b2c3d.part", true},
      {dzi.get(), "..ardentile-shard-1-of-2.0a1b2c3d.part", true},
      {dzi.get(), "photo_files/10/3_0.jpg", false},  // beyond the grid
      {dzi.get(), "photo_files/10/0_2.jpg", false},
      {dzi.get(), "photo_files/11/0_0.jpg", false},  // beyond the levels
      {dzi.get(), "photo_files/0/0_0.jpg", true},
      {dzi.get(), "photo_files/0/0_0.png", false},  // another format
      {dzi.get(), "photo_files/10/02_1.jpg", false},
      {dzi.get(), "photo_files/10/2_1.jpg/0_0.jpg", false},
      {dzi.get(), "other_files/10/0_0.jpg", false},
      {dzi510.get(), "photo_files/10/1_0.jpg", true},
      {dzi510.get(), "photo_files/10/2_0.jpg", false},  // a tile of 254
      {iiif3.get(), "info.json", true},
      {iiif3.get(), "768,512,232,188/232,188/0/default.jpg", true},
      {iiif3.get(), "768,512,232,188/232,188/0/.default.jpg.part", true},
      {iiif3.get(), "768,512,232,188/232,/0/default.jpg", false},    // version 2's
      {iiif3.get(), "1024,0,256,256/256,256/0/default.jpg", false},  // beyond the grid
      {iiif3.get(), "512,512,488,188/244,94/0/default.jpg", true},
      {iiif3.get(), "512,512,488,188/244,93/0/default.jpg", false},
      {iiif3.get(), "full/250,175/0/default.jpg", true},
      {iiif3.get(), "full/2,2/0/default.jpg", true},
      {iiif3.get(), "full/2,1/0/default.jpg", false},
      {iiif3.get(), "full/max/0/default.jpg", true},          // the whole level, one more picture
      {iiif3.get(), "full/1000,700/0/default.jpg", false},    // not listed
      {iiif3.get(), "0,0,1000,700/2,2/0/default.jpg", true},  // Leaflet-IIIF's name
      {iiif3.get(), "photo_files/0/0_0.jpg", false},
      {iiif2.get(), "768,512,232,188/232,/0/default.jpg", true},
      {iiif2.get(), "768,512,232,188/232,188/0/default.jpg", false},
      {iiif2.get(), "full/250,/0/default.jpg", true},
      {xyz.get(), "ardentile-data.js", true},
      {xyz.get(), "2/2/1.jpg", true},
      {xyz.get(), "2/3/0.jpg", false},
      {xyz.get(), "3/0/0.jpg", false},
      {xyz.get(), "0/0/0.jpg", true},
      {xyz.get(), "0/0/1.jpg", false},
      {xyz.get(), "0/0/0.png", false},
      {xyz.get(), "0/0.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.files->HasFile(c.path), c.has) << c.path;
  // A folder belongs to the job when it is a whole leading part of some file's path. Cutting
  // within a name does not count: "232," is no folder in version 3, and 2_1 is only the stem of a
  // file.
  const struct {
    const TJobFiles* files;
    const char* folder;
    bool has;
  } folders[] = {
      {dzi.get(), "photo_files", true},
      {dzi.get(), "photo_files/10", true},
      {dzi.get(), "photo_files/11", false},
      {dzi.get(), "viewer", true},
      {dzi.get(), "photo_files/10/2_1", false},
      {iiif3.get(), "768,512,232,188", true},
      {iiif3.get(), "768,512,232,188/232,188", true},
      {iiif3.get(), "768,512,232,188/232,188/0", true},
      {iiif3.get(), "768,512,232,188/232,188/1", false},
      {iiif3.get(), "768,512,232,188/232,", false},
      {iiif3.get(), "1024,0,256,256", false},
      {iiif3.get(), "full/250,175/0", true},
      {iiif3.get(), "full/max", true},
      {iiif3.get(), "full/full", false},
      {xyz.get(), "2", true},
      {xyz.get(), "2/2", true},
      {xyz.get(), "2/3", false},
      {xyz.get(), "3", false},
  };
  for (const auto& c : folders) EXPECT_EQ(c.files->HasFolder(c.folder), c.has) << c.folder;
}

// The grid has over 15 million tiles at full resolution alone, so answering by listing them would
// be slow and large.
TEST(PyramidFiles, AMillionPixelsWideAreWorkedOutWithoutAList) {
  // 3907 x 3907 tiles at full resolution, a folder chain for each.
  const auto files = JobFilesOf(Record("iiif", 1000000, 1000000, 256), {});
  ASSERT_TRUE(files);
  // The last column starts at 3906 * 256 = 999936, which leaves 1000000 - 999936 = 64 pixels.
  EXPECT_TRUE(files->HasFile("999936,999936,64,64/64,64/0/default.jpg"));
  EXPECT_TRUE(files->HasFolder("999936,999936,64,64/64,64/0"));
  // One column further would start at 3907 * 256 = 1000192, beyond the image.
  EXPECT_FALSE(files->HasFolder("1000192,0,256,256"));
}

// Every file of a folder tree, by relative path.
std::set<std::string> FilesIn(const fs::path& root) {
  // Folders are left out, and paths use forward slashes on every platform, as the names worked out
  // from the record do.
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).generic_string());
  return files;
}

// What a job leaves in a fresh folder is exactly the set its record names, and every folder
// it made is one of its folders.
TEST(PyramidFiles, AreWhatAJobLeaves) {
  const struct {
    const char* layout;
    uint32_t width, height, tileSize;
    int iiifVersion;
    const char* format;
  } jobs[] = {
      {"dzi", 301, 203, 64, 3, "png"},
      {"iiif", 301, 203, 64, 3, "jpeg"},
      // Levels one pixel wide are all "1," in version 2: one file answers them all.
      {"iiif", 1, 150, 64, 2, "jpeg"},
      {"xyz", 700, 203, 0, 3, "webp"},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(std::string(job.layout) + " " + std::to_string(job.width));
    test::TempDir dir;
    test::FakeHost host;
    TJobSettings settings;
    // The input lies beside the output folder and not in it, so it does not appear among the files
    // found there.
    settings.Input = dir.path() / "photo.tif";
    settings.Output = dir.path() / "out";
    settings.Layout = job.layout;
    settings.TileSize = job.tileSize;
    // The other layouts would refuse this option when the job is planned.
    if (std::string_view(job.layout) == "iiif")
      settings.LayoutValues["iiif-version"] = std::to_string(job.iiifVersion);
    settings.Format = job.format;
    settings.Threads = 2;
    test::WriteTestTiff(settings.Input, job.width, job.height);
    TVorel vorel;
    // The input has to exist and pass this check before the job runs, since RunJob is given the
    // same vorel.
    ASSERT_TRUE(CheckInputFile(vorel, settings.Input.string(), host, host));
    // The same folder is passed to RecordedJobFiles further down. Both need it, because the
    // viewer's files are part of what the job leaves.
    settings.AssetFolder = ARDENTILE_BINARY_DIR;
    ASSERT_EQ(RunJob(settings, vorel, host, {}).Outcome, TJobOutcome::Completed)
        << host.statuses.back();

    const std::string out = settings.Output.string() + "/";
    // The record is read from the output folder rather than built here, so this also shows that a
    // finished job leaves one that can be read.
    const auto record = ReadJobRecord(out);
    ASSERT_TRUE(record);
    const auto files = RecordedJobFiles(*record, ARDENTILE_BINARY_DIR);
    ASSERT_TRUE(files);
    std::set<std::string> named;
    files->ForEachFile([&](const std::string& path) {
      // insert reports false for a path already there, so a name shared by several levels must
      // still be listed once.
      EXPECT_TRUE(named.insert(path).second) << "twice: " << path;
      EXPECT_TRUE(files->HasFile(path)) << path;
    });
    // Equality works both ways: a missing file fails, and so does a stray one, such as a temporary
    // file still there after the job has completed.
    EXPECT_EQ(named, FilesIn(settings.Output));
    EXPECT_TRUE(named.count("index.html"));
    for (const auto& entry : fs::recursive_directory_iterator(settings.Output)) {
      if (entry.is_directory()) {
        // ForEachFile gives files only, so the folders are checked one at a time as they are found
        // on disk.
        EXPECT_TRUE(files->HasFolder(fs::relative(entry.path(), settings.Output).generic_string()))
            << entry.path();
      }
    }
  }
}

// What an interrupted job leaves under a temporary name goes; a shard's lines file is its
// progress and stays.
TEST(PyramidFiles, TemporaryNamesOfTheJobsFilesAreLeftovers) {
  // The viewer script is the one asset given, which makes its temporary name a leftover as well.
  const auto dzi = JobFilesOf(Record("dzi", 600, 300, 254), {"viewer/ardentile-viewer.js"});
  ASSERT_TRUE(dzi);
  // A leftover is a temporary name whose final name belongs to the job. So 3_0, outside the three
  // columns, and notes.txt, which the job never writes, are left alone, and finished files are not
  // leftovers either.
  const struct {
    const char* path;
    bool leftover;
  } cases[] = {
      {"photo_files/10/.2_1.jpg.0a1b2c3d.part", true},
      {"photo_files/10/.2_1.jpg.part", true},  // as earlier builds named them
      {"photo_files/10/.3_0.jpg.0a1b2c3d.part", false},
      {"viewer/.ardentile-viewer.js.0a1b2c3d.part", true},
      {".photo.dzi.0a1b2c3d.part", true},
      {"..ardentile-job.0a1b2c3d.part", true},
      {".ardentile-job.part", true},
      {"..ardentile-state.0a1b2c3d.part", true},
      {".ardentile-state.part", true},
      {".ardentile-shard-1-of-2.state.part", true},
      {"..ardentile-shard-1-of-2.0a1b2c3d.part", true},
      {".ardentile-shard-1-of-2.lines.part", false},
      {".ardentile-shard-1-of-2.lines", false},
      {".ardentile-state", false},
      {"photo_files/10/2_1.jpg", false},
      {".notes.txt.0a1b2c3d.part", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dzi->IsLeftover(c.path), c.leftover) << c.path;
}

}  // namespace
}  // namespace ardentile
