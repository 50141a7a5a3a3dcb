/*
 * Checks the two things that let a program recognise its own output: the text record of a job, and
 * the set of files and folders that follows from it. Records are formatted, parsed back and
 * compared, with damaged ones refused and differing jobs explained in words. JobFilesOf then turns
 * a record into an object that answers whether a path belongs to the job, and can list the job's
 * files. The later tests hold those answers against grids worked out by hand, against memory
 * limits on giant images, and against the folders that real runs leave.
 */
#include "layouts/JobFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/JobFolder.h"
#include "engine/RunJob.h"
#include "layouts/PyramidFiles.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// A line break in a name would otherwise start a new key, and a bare percent sign would read as an
// escape. The equals sign stays as it is, so a value may contain one. Fields that were not set
// give no line.
TEST(JobRecord, KeepsEveryByteOfTheImageName) {
  const TJobRecord record{"panojs", "a%b\nc\r=d\x7F", 1000, 300, 256};
  const std::string text = FormatJobRecord(record);
  EXPECT_EQ(text,
            "ardentile-job=1\nlayout=panojs\nimage=a%25b%0Ac%0D=d%7F\nwidth=1000\nheight=300\n"
            "tile=256\n");
  EXPECT_EQ(ParseJobRecord(text), record);
  // Later versions may add keys; this one passes them over.
  EXPECT_EQ(ParseJobRecord(text + "input-size=123\n"), record);
}

TEST(JobRecord, KeepsTheSettingsTheInputAndTheShards) {
  TJobRecord record{"deepzoom", "photo", 600, 300, 256};
  record.Quality = 85;
  // Zero is a real setting here, and has to be written and read back as different from an unset
  // filter.
  record.Filter = 0;
  record.HasInput = true;
  // Above the 32-bit limit of 4294967295, so a narrower type anywhere on the way would change it.
  // The time below is negative, as for a file dated before 1970.
  record.InputSize = 5000000000;
  record.InputTimeNs = -1500000000;
  record.InputSample = "0123456789abcdef";
  record.Shards = 4;
  const std::string text = FormatJobRecord(record);
  EXPECT_EQ(text.substr(text.find("tile=")),
            "tile=256\nquality=85\nfilter=0\ninput-size=5000000000\ninput-time=-1500000000\n"
            "input-sample=0123456789abcdef\nshards=4\n");
  EXPECT_EQ(ParseJobRecord(text), record);
  // One bad line after a good record spoils the whole of it. Among the cases, the size is beyond
  // 64 bits, the time has a sign but no digits, and the samples are too short or in upper case.
  // The lower limit for quality is not the same for each layout: 4 is refused here, while the iiif
  // record of the next test keeps 1.
  for (const char* bad : {"quality=4\n", "quality=101\n", "filter=6\n", "shards=0\n",
                          "input-time=-\n", "input-size=99999999999999999999\n",
                          "input-sample=0123\n", "input-sample=0123456789ABCDEF\n"})
    EXPECT_FALSE(ParseJobRecord(text + bad)) << bad;
}

TEST(JobRecord, KeepsWhatDecidesTheFilesOfALayoutBuiltFromPixels) {
  TJobRecord record{"iiif", "photo", 600, 300, 16};
  record.Quality = 1;
  record.Filter = 2;
  record.Format = "png";
  record.Overlap = 0;
  record.Chroma = 444;
  // Written as two hex digits a channel: 0, 10 and 255 give 000aff, with the leading zeros kept.
  record.Background = std::array<uint8_t, 3>{0, 10, 255};
  record.IiifVersion = 2;
  // Escaped as every value is; an id the IIIF layout refuses is no record of it.
  record.IiifId = "https://example.org/a%b";
  record.KeepColours = true;
  // Spaces and commas pass unescaped. The text places this line after the filter, ahead of the
  // format, although it is set last here.
  record.InputPart = "page 2, channels 3,1";
  const std::string text = FormatJobRecord(record);
  EXPECT_EQ(text.substr(text.find("tile=")),
            "tile=16\nquality=1\nfilter=2\ninput-part=page 2, channels 3,1\nformat=png\n"
            "overlap=0\nchroma=444\n"
            "background=000aff\niiif-version=2\niiif-id=https://example.org/a%25b\n"
            "keep-colours=1\n");
  EXPECT_EQ(ParseJobRecord(text), record);
  // These break one value each: a background of five digits, one with a space in it, a chroma or
  // version outside the accepted values, an id with a space, a flag of 2, and two empty values.
  for (const char* bad : {"background=000af\n", "background=00 aff\n", "chroma=422\n",
                          "iiif-version=0\n", "iiif-version=4\n", "iiif-id=https://a b\n",
                          "keep-colours=2\n", "format=\n", "input-part=\n"})
    EXPECT_FALSE(ParseJobRecord(text + bad)) << bad;
  // A window's layout takes its own tile sizes only.
  record.Layout = "panojs";
  EXPECT_FALSE(ParseJobRecord(FormatJobRecord(record)));
}

TEST(JobRecord, SaysWhyAnotherJobCannotBeContinued) {
  TJobRecord recorded{"panojs", "photo", 600, 300, 256};
  recorded.Quality = 90;
  recorded.Filter = 3;
  recorded.HasInput = true;
  recorded.InputSize = 540000;
  // Nanoseconds since 1970: 1700000000 seconds are 2023-11-14 22:13:20 UTC, and the remaining nine
  // digits are the fraction in the messages below.
  recorded.InputTimeNs = 1700000000123456789;
  recorded.InputSample = "00112233aabbccdd";
  TJobRecord wanted = recorded;
  wanted.Shards = 3;  // how the work is split changes no byte
  EXPECT_TRUE(SameJob(recorded, wanted));
  // The lambdas capture nothing, so they convert to plain function pointers, and each case states
  // one change to the recorded job.
  const struct {
    void (*change)(TJobRecord&);
    const char* why;
  } cases[] = {
      {[](TJobRecord& r) { r.InputTimeNs += 1; },
       "it was made from another input (\"photo\", 600 x 300 pixels, 540000 bytes, modified "
       "2023-11-14 22:13:20.123456789 UTC, content 00112233aabbccdd; this input: \"photo\", 600 "
       "x 300 pixels, 540000 bytes, modified 2023-11-14 22:13:20.123456790 UTC, content "
       "00112233aabbccdd)"},
      {[](TJobRecord& r) { r.InputSample = "00112233aabbccde"; },
       "it was made from another input (\"photo\", 600 x 300 pixels, 540000 bytes, modified "
       "2023-11-14 22:13:20.123456789 UTC, content 00112233aabbccdd; this input: \"photo\", 600 "
       "x 300 pixels, 540000 bytes, modified 2023-11-14 22:13:20.123456789 UTC, content "
       "00112233aabbccde)"},
      // Another page of the same file may have the same size.
      {[](TJobRecord& r) { r.InputPart = "page 2"; },
       "it was made with another part of the input (its default; this run: page 2)"},
      {[](TJobRecord& r) { r.Layout = "zoomify"; },
       "it was made with another layout (panojs; this run: zoomify)"},
      {[](TJobRecord& r) { r.TileSize = 512; },
       "it was made with another tile size (256; this run: 512)"},
      {[](TJobRecord& r) { r.Filter = 0; },
       "it was made with another filter (lanczos; this run: nearest)"},
      {[](TJobRecord& r) { r.Format = "webp"; },
       "it was made with another tile format (none; this run: webp)"},
      {[](TJobRecord& r) {
         r.Background = std::array<uint8_t, 3>{0, 128, 255};
       },
       "it was made with another background (none; this run: #0080ff)"},
      {[](TJobRecord& r) { r.IiifId = "https://example.org/p"; },
       "it was made with another IIIF id (\"\"; this run: \"https://example.org/p\")"},
      {[](TJobRecord& r) { r.KeepColours = true; },
       "it was made with another colour handling (colours in sRGB; this run: the input's "
       "colour profile kept)"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that changes do not add up and the message names this one
    // alone.
    TJobRecord other = recorded;
    c.change(other);
    // The order matters: the first argument is the job in the folder, the second this run, and the
    // message quotes them in that order.
    EXPECT_EQ(JobDifference(recorded, other), c.why);
  }
  // A record of an earlier build does not say enough to continue its job, nor one that
  // knows the input by its size and time alone.
  TJobRecord unsampled = recorded;
  // An unset sample counts as missing knowledge, not as a difference, so the message is the
  // general one and not "another input".
  unsampled.InputSample.clear();
  for (const TJobRecord& old : {TJobRecord{"panojs", "photo", 600, 300, 256}, unsampled})
    EXPECT_EQ(JobDifference(old, recorded),
              "its record does not say which input and settings made it");
}

TEST(JobRecord, WhatThisProgramCannotHaveWrittenIsNoRecord) {
  const std::string good = "ardentile-job=1\nlayout=zoomify\nimage=photo\nwidth=600\nheight=300\n";
  // Shows that the text is good once it has a tile size, so that the cases built from it below
  // fail for their own fault.
  ASSERT_TRUE(ParseJobRecord(good + "tile=256\n"));
  // The first 16 characters are the version line with its line break, which substr(16) cuts off. A
  // name such as ../p would lead out of the folder, and p%2 ends within an escape. A width of
  // 1000001 is one above the largest side the tests below use.
  for (const std::string& text : {
           good,                                                  // no tile size
           good + "tile=300\n",                                   // not a tile size a job uses
           good + "tile=256x\n",                                  //
           "ardentile-job=2\n" + good.substr(16) + "tile=256\n",  // another version
           good.substr(16) + "tile=256\n",                        // no version
           std::string("ardentile-job=1\nlayout=other\nimage=p\nwidth=6\nheight=3\ntile=256\n"),
           std::string("ardentile-job=1\nlayout=none\nimage=../p\nwidth=6\nheight=3\ntile=256\n"),
           std::string("ardentile-job=1\nlayout=none\nimage=p%2\nwidth=6\nheight=3\ntile=256\n"),
           std::string("ardentile-job=1\nlayout=none\nimage=p\nwidth=0\nheight=3\ntile=256\n"),
           std::string(
               "ardentile-job=1\nlayout=none\nimage=p\nwidth=1000001\nheight=3\ntile=256\n"),
           std::string("ardentile-job=1\nlayout=none\nimage=p\nwidth=-6\nheight=3\ntile=256\n"),
           std::string("garbage"),
       })
    EXPECT_FALSE(ParseJobRecord(text)) << text;
}

// At 600 x 300 in tiles of 256 the full picture has 3 columns and 2 rows, so column 2 with row 1
// is its last tile. Half of that, 300 x 150, has 2 columns and 1 row. The panojs names give level,
// column and row, with level 0 the full size, while zoomify and deepzoom number their levels from
// the smallest up.
TEST(JobFiles, NamesTheTilesOfTheGridAndNothingBeyond) {
  const std::vector<std::string> assets{"PanoJS.html", "viewer/ardentile-viewer.js"};
  const auto panojs = JobFilesOf({"panojs", "photo", 600, 300, 256}, assets);
  // One pixel more than two tiles, so the full level has 3 x 3 tiles. Half of 513 rounded up is
  // 257, which needs a second column and row; rounded down, 256 would fit one tile. That is why
  // 0-1-1 is expected below.
  const auto zoomify = JobFilesOf({"zoomify", "photo", 513, 513, 256}, {});
  // The full size is level 10, since 1024 is the first power of two to hold 600. Level 9 is 300
  // pixels wide and has columns 0 and 1.
  const auto deepzoom = JobFilesOf({"deepzoom", "photo", 600, 300, 256}, {});
  const auto none = JobFilesOf({"none", "photo", 600, 300, 256}, {});
  // The table borrows plain pointers, so the four objects above have to outlive it. A temporary
  // name is a dot, the final name, eight hex digits and .part; seven digits, or a final name the
  // job does not have, are refused.
  const struct {
    const TJobFiles* files;
    const char* path;
    bool has;
  } cases[] = {
      {panojs.get(), ".ardentile-job", true},
      {panojs.get(), ".ardentile-lock", true},
      {panojs.get(), "PanoJS.html", true},
      {panojs.get(), "viewer/ardentile-viewer.js", true},
      {panojs.get(), "img/photo_00000_00002_00001.jpg", true},
      {panojs.get(), "img/photo_00000_00002_00001.raw", true},       // its strip
      {panojs.get(), "img/photo_00000_00002_00001.jpg.part", true},  // and temporary names
      {panojs.get(), "img/.photo_00000_00002_00001.jpg.0a1b2c3d.part", true},
      {panojs.get(), ".PanoJS.html.0a1b2c3d.part", true},
      {panojs.get(), "..ardentile-job.0a1b2c3d.part", true},
      {panojs.get(), ".PanoJS.html.0a1b2c3.part", false},
      {panojs.get(), ".other.html.0a1b2c3d.part", false},
      {panojs.get(), "img/photo_00000_00003_00000.jpg", false},  // beyond the grid
      {panojs.get(), "img/photo_00000_00000_00002.jpg", false},
      {panojs.get(), "img/photo_00001_00001_00000.jpg", true},
      {panojs.get(), "img/photo_00001_00001_00000.raw", false},  // no strips below
      {panojs.get(), "img/photo_00003_00000_00000.jpg", false},  // two levels only
      {panojs.get(), "img/photo_00000_00000_0000.jpg", false},
      {panojs.get(), "img/photo_00000_0000a_00000.jpg", false},
      {panojs.get(), "img/other_00000_00000_00000.jpg", false},
      {panojs.get(), "img/photo_00000_00000_00000_00000.jpg", false},  // image photo_00000
      {panojs.get(), "img/photo.tif", false},
      {panojs.get(), "ImageProperties.xml", false},
      {none.get(), "img/photo_00000_00002_00001.jpg", true},
      {none.get(), "img/photo_00001_00000_00000.jpg", false},
      {none.get(), "PanoJS.html", false},
      {zoomify.get(), "img/ImageProperties.xml", true},
      {zoomify.get(), "img/ImageProperties.js", true},
      {zoomify.get(), "img/TileGroup0/1-2-2.jpg", true},
      {zoomify.get(), "img/TileGroup0/1-2-2.raw", true},
      {zoomify.get(), "img/TileGroup0/0-1-1.jpg", true},  // the builder's grid, not the table's
      {zoomify.get(), "img/TileGroup0/0-1-1.raw", false},
      {zoomify.get(), "img/TileGroup1/1-2-2.jpg", false},  // another group
      {zoomify.get(), "img/TileGroup0/1-02-2.jpg", false},
      {zoomify.get(), "img/TileGroup0/1-3-0.jpg", false},
      {zoomify.get(), "img/TileGroup0/2-0-0.jpg", false},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output.xml", true},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output.js", true},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output_images/img.xml", true},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output_images/img_files/10/2_0.jpg", true},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output_images/img_files/10/3_0.jpg", false},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output_images/img_files/9/1_0.jpg", true},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output_images/img_files/9/2_0.jpg", false},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output_images/img_files/0/0_0.jpg", true},
      {deepzoom.get(), "ClientBin/GeneratedImages/dzc_output_images/img_files/11/0_0.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.files->HasFile(c.path), c.has) << c.path;
}

TEST(JobFiles, AnInterruptedJobLeavesTheSameLeftoversWhateverItsLayout) {
  const auto panojs = JobFilesOf({"panojs", "photo", 600, 300, 256}, {});
  TJobSettings settings;
  settings.Input = "photo.tif";
  settings.TileSize = 256;
  const TPixelLayout& layout = *FindPixelLayout("dzi");
  const TJobRecord dziRecord =
      PyramidJobRecord(layout, layout.Plan(600, 300, settings), "no such file", false);
  // Built through the layout's own plan and not from a literal record, so that both ways of
  // describing a job are compared.
  const auto dzi = JobFilesOf(dziRecord, {});
  // Stops here if either is null, as the loop below dereferences both.
  ASSERT_TRUE(panojs && dzi);
  const struct {
    const char* path;
    bool leftover;
  } cases[] = {
      {".ardentile-job.part", true},
      {".ardentile-state.part", true},
      {".ardentile-shard-1-of-2.state.part", true},
      {".ardentile-state", false},
      {".ardentile-shard-1-of-2", false},
      {".ardentile-lock", false},
  };
  for (const TJobFiles* files : {panojs.get(), dzi.get()})
    for (const auto& c : cases) {
      // Belonging to the job and being a leftover are separate questions. The lock, the state and
      // a shard's mark are files of the job, but only the half-written .part forms count as
      // leftovers.
      EXPECT_TRUE(files->HasFile(c.path)) << c.path;
      EXPECT_EQ(files->IsLeftover(c.path), c.leftover) << c.path;
    }
}

TEST(JobFiles, ListEachPathOfTilesThatShareOneOnce) {
  // Two levels of one tile and one of two, where the small levels give the same path and
  // the second tile of the last is the level's whole picture.
  TJobTiles tiles;
  // Columns and rows of each level, which makes four tiles in all that share three paths.
  tiles.Levels = {{1, 1}, {1, 1}, {2, 1}};
  // From a tile to its paths: levels 0 and 1 both give t/small.png, tile 0 of level 2 gives
  // t/big.png, and tile 1 gives whole.png.
  tiles.Paths = [](uint32_t k, uint32_t x, uint32_t) {
    return std::vector<std::string>{k == 2 && x == 1 ? "whole.png"
                                    : k < 2          ? "t/small.png"
                                                     : "t/big.png"};
  };
  // The way back, from a path or a folder to the tiles there. It has to agree with Paths:
  // t/small.png visits two tiles, the folder t visits three, and whole.png none, because that file
  // is named in Wholes.
  tiles.At = [](std::string_view path, const TJobTiles::TTileAt& visit) {
    if (path == "t/small.png" || path == "t") {
      visit(0, 0, 0);
      visit(1, 0, 0);
    }
    if (path == "t/big.png" || path == "t") visit(2, 0, 0);
  };
  tiles.Files = {"info.json"};
  tiles.Wholes = {"whole.png"};
  const auto files = JobFilesOf(std::move(tiles), {"viewer/a.js"});
  std::vector<std::string> listed;
  files->ForEachFile([&](const std::string& path) { listed.push_back(path); });
  // The order is part of the check: record, fixed files, whole pictures, viewer files, then tiles
  // by level. whole.png comes once although a tile names it too, and the lock file, which HasFile
  // accepts, is not listed.
  EXPECT_EQ(listed, (std::vector<std::string>{".ardentile-job", "info.json", "whole.png",
                                              "viewer/a.js", "t/small.png", "t/big.png"}));
  EXPECT_TRUE(files->IsTileFile("whole.png"));
  // A tile's temporary name counts as a tile file as well, here inside its folder.
  EXPECT_TRUE(files->IsTileFile("t/.big.png.0a1b2c3d.part"));
  EXPECT_FALSE(files->IsTileFile("info.json"));
  // Folders follow from the paths of tiles and viewer files alike.
  EXPECT_TRUE(files->HasFolder("t"));
  EXPECT_TRUE(files->HasFolder("viewer"));
  EXPECT_FALSE(files->HasFolder("u"));
}

TEST(JobFiles, ZoomifyFoldersReachTheGroupOfEveryTileTheBuilderNames) {
  // 10000 x 5000: 1074 tiles in the table, the last in TileGroup4.
  const auto files = JobFilesOf({"zoomify", "photo", 10000, 5000, 256}, {});
  EXPECT_TRUE(files->HasFolder("img"));
  EXPECT_TRUE(files->HasFolder("img/TileGroup4"));
  EXPECT_FALSE(files->HasFolder("img/TileGroup5"));
  EXPECT_TRUE(files->HasFile("img/TileGroup4/6-39-19.jpg"));
}

TEST(JobFiles, AMillionTilesAreWorkedOutWithoutAList) {
  // 1,000,000 x 1,000,000 in tiles of 128: over 81 million tiles, counted one at a time.
  const auto files = JobFilesOf({"panojs", "giant", 1000000, 1000000, 128}, {});
  // 1000000 / 128 is 7812.5, so there are 7813 columns, and the last is number 7812.
  EXPECT_TRUE(files->HasFile("img/giant_00000_07812_07812.jpg"));
  EXPECT_FALSE(files->HasFile("img/giant_00000_07813_07812.jpg"));
  EXPECT_TRUE(files->HasFolder("img"));
  // The path of a tile is a file, not a folder.
  EXPECT_FALSE(files->HasFolder("img/giant_00000_07812_07812.jpg"));
}

TEST(JobFiles, AGiantRecordIsAnsweredFromItsPlanInLittleMemory) {
  // The smallest tiles each layout takes on the largest image: tens of millions of tiles, and
  // for zoomify some 318,000 tile group folders.
  const std::string pixels =
      "quality=80\nfilter=3\nformat=jpeg\noverlap=0\nchroma=420\nbackground=ffffff\n";
  // The folder 20 in two of the cases is the full-size level, as 2 to the power of 20 is 1048576,
  // the first to reach 1000000. The three layouts that take pixel settings get them through more.
  const struct {
    const char* layout;
    uint32_t tile;
    std::string more;
    const char* tileFile;
    const char* folder;
  } cases[] = {
      {"zoomify", 128, "", "img/TileGroup0/0-0-0.jpg", "img/TileGroup300000"},
      {"panojs", 128, "", "img/giant_00000_07812_07812.jpg", "img"},
      {"deepzoom", 128, "", "ClientBin/GeneratedImages/dzc_output_images/img_files/0/0_0.jpg",
       "ClientBin/GeneratedImages/dzc_output_images/img_files/20"},
      {"none", 128, "", "img/giant_00000_07812_07812.jpg", "img"},
      {"dzi", 16, pixels, "giant_files/0/0_0.jpg", "giant_files/20"},
      {"iiif", 16, pixels + "iiif-version=3\n", "full/max/0/default.jpg", "0,0,16,16/16,16/0"},
      {"xyz", 256, pixels, "0/0/0.jpg", "0/0"},
  };
  for (const auto& c : cases) {
    // The same questions of the same layout's record for a small image, against which the
    // giant one is measured: what the program's code and its first answers take (several
    // MiB more under AddressSanitizer) does not grow with the image.
    const auto ask = [&](uint32_t side) {
      const std::string text = std::string("ardentile-job=1\nlayout=") + c.layout +
                               "\nimage=giant\nwidth=" + std::to_string(side) +
                               "\nheight=" + std::to_string(side) +
                               "\ntile=" + std::to_string(c.tile) + "\n" + c.more;
      const std::optional<TJobRecord> record = ParseJobRecord(text);
      // A refused record makes the run fail, so a case cannot pass by answering nothing.
      if (!record) return false;
      const auto files = JobFilesOf(*record, {});
      // The last question is for a folder the job does not have: TileGroup300000 with "0/x" added
      // asks inside TileGroup3000000, far beyond the 318,000 groups. Saying no must not need a
      // list either.
      return files && files->HasFile(c.tileFile) && files->HasFolder(c.folder) &&
             !files->HasFolder(std::string(c.folder) + "0/x");
    };
    // Runs in a child process so that its peak memory is its own and not that of earlier cases.
    const test::ChildRun small = test::RunInChild([&] {
      // The answer is dropped on purpose: an image of a single tile lacks folders such as
      // TileGroup300000, and only the memory used matters.
      ask(c.tile);
      return true;
    });
    ASSERT_TRUE(small.passed) << c.layout;
    const test::ChildRun run = test::RunInChild([&] { return ask(1000000); });
    EXPECT_TRUE(run.passed) << c.layout;
    // The limit is on the difference between the two runs in MiB, so it holds whatever the program
    // takes by itself.
    EXPECT_LT(run.peakMiB - small.peakMiB, 8) << c.layout;
  }
}

// Every file of a folder tree, by relative path.
std::set<std::string> FilesIn(const fs::path& root) {
  // A set, so that it compares equal to the named files whatever order the file system gives them
  // in.
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// What a job leaves in a fresh folder is exactly the set its record names, and every folder
// it made is one of its folders.
TEST(JobFiles, AreWhatAJobLeaves) {
  test::TempDir dir;
  // Sizes chosen at the edges of a grid: 513 is one pixel over two tiles, and 1 x 700 and 100 x
  // 2300 are narrower than a tile in one direction.
  const struct {
    TViewerLayout layout;
    uint32_t width, height;
    const char* tileSize;
  } jobs[] = {
      {TViewerLayout::PanoJS, 1000, 300, "128"},  {TViewerLayout::PanoJS, 1, 700, "256"},
      {TViewerLayout::Zoomify, 513, 513, "256"},  {TViewerLayout::Zoomify, 100, 2300, "256"},
      {TViewerLayout::DeepZoom, 600, 300, "256"}, {TViewerLayout::None, 600, 300, "128"},
  };
  int n = 0;
  for (const auto& job : jobs) {
    const std::string name = "job" + std::to_string(n++);
    // Puts the job's name into the messages of failed checks, as the loop runs the same lines for
    // six jobs.
    SCOPED_TRACE(name);
    const fs::path image = dir.path() / (name + ".tif");
    test::WriteTestTiff(image, job.width, job.height);
    const fs::path out = dir.path() / (name + "-out");
    fs::create_directories(out);
    test::FakeHost host;
    TVorel vorel;
    // Has to come before RunJob, which is given the same vorel.
    ASSERT_TRUE(CheckInputFile(vorel, image.string(), host, host));
    const TJobSettings settings = test::TileJob(image, out.string() + "/", job.layout,
                                                static_cast<uint32_t>(std::stoul(job.tileSize)));
    const TJobResult result = RunJob(settings, vorel, host, {});
    ASSERT_EQ(result.Outcome, TJobOutcome::Completed) << host.messages.size();

    const auto record = ReadJobRecord(out.string() + "/");
    ASSERT_TRUE(record);
    // Takes the viewer files from the build folder, so the set holds them besides what the record
    // alone gives.
    const auto files = RecordedJobFiles(*record, ARDENTILE_BINARY_DIR);
    std::set<std::string> named;
    files->ForEachFile([&](const std::string& path) {
      // insert reports false in second for a path already there, which catches a file listed twice
      // before the set hides it.
      EXPECT_TRUE(named.insert(path).second) << "twice: " << path;
      EXPECT_TRUE(files->HasFile(path)) << path;
    });
    // Equality works in both directions: it fails for a named file that was not written, and for a
    // file left behind that the record does not name, such as a strip or a partial tile.
    EXPECT_EQ(named, FilesIn(out));
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (entry.is_directory()) {
        EXPECT_TRUE(files->HasFolder(fs::relative(entry.path(), out).string())) << entry.path();
      }
    }
    // The count shown is the tiles written.
    uint64_t tiles = 0;
    // Counts by the .jpg ending, so a viewer file with that ending would upset the comparison with
    // the job's own count.
    for (const std::string& path : named) tiles += path.ends_with(".jpg") ? 1 : 0;
    EXPECT_EQ(result.Tiles, tiles);
  }
}

}  // namespace
}  // namespace ardentile
