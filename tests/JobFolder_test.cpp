#include "engine/JobFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "base/Failure.h"
#include "engine/RunJob.h"
#include "layouts/FolderStore.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// Every file and folder of a tree with its bytes, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).string();
    files[relative] = entry.is_directory() ? "<folder>" : test::ReadBytes(entry.path());
  }
  return files;
}

std::map<std::string, std::string> FilesOnly(std::map<std::string, std::string> tree) {
  std::erase_if(tree, [](const auto& item) { return item.second == "<folder>"; });
  return tree;
}

struct TJob {
  const char* image;  // a TIFF of that name in the test folder
  uint32_t width, height;
  TViewerLayout layout;
  const char* tileSize;
  int stopAtPump = -1;  // presses Stop there
  int quality = 90;
  bool resume = false;
  // A layout built from pixels, run instead of the window's layout, with its IIIF version.
  const char* pixels = nullptr;
  int iiifVersion = 3;
  uint32_t shard = 0;  // shard `shard` of 2, of a layout built from pixels
};

// A job of a layout built from pixels; tileSize "0" is the layout's default.
TJob Pixels(const char* image, uint32_t width, uint32_t height, const char* layout,
            const char* tileSize, int iiifVersion = 3) {
  TJob job{image, width, height, TViewerLayout::None, tileSize};
  job.pixels = layout;
  job.iiifVersion = iiifVersion;
  return job;
}

TJob Stopped(TJob job, int pump) {
  job.stopAtPump = pump;
  return job;
}

class JobFolderTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  // Runs the job into the folder; what the host saw stays in `host`.
  // The job's input, made when it is not there at the job's size.
  fs::path Image(const TJob& job) {
    const fs::path image = dir.path() / job.image;
    if (!fs::exists(image) || imageSizes_[job.image] != std::make_pair(job.width, job.height)) {
      test::WriteTestTiff(image, job.width, job.height);
      imageSizes_[job.image] = {job.width, job.height};
    }
    return image;
  }

  TJobOutcome Run(const TJob& job, const fs::path& out) {
    const fs::path image = Image(job);
    fs::create_directories(out);
    host = test::FakeHost();
    TVorel vorel;
    if (job.pixels != nullptr) return RunPixels(job, image, out);
    TJobSettings settings = test::TileJob(image, out.string() + "/", job.layout,
                                          static_cast<uint32_t>(std::stoul(job.tileSize)));
    settings.Threads = 2;
    settings.Quality = job.quality;
    TJobPart part;
    part.Resume = job.resume;
    host.onPump = [&] {
      if (host.pumps == job.stopAtPump) host.stop = true;
    };
    EXPECT_TRUE(CheckInputFile(vorel, image.string(), host, host));
    return RunJob(settings, vorel, host, part).Outcome;
  }

  TJobOutcome RunPixels(const TJob& job, const fs::path& image, const fs::path& out) {
    TJobSettings settings;
    settings.Input = image;
    settings.Output = out;
    settings.Layout = job.pixels;
    settings.TileSize = static_cast<uint32_t>(std::stoul(job.tileSize));
    settings.Quality = job.quality;
    if (std::string_view(job.pixels) == "iiif")
      settings.LayoutValues["iiif-version"] = std::to_string(job.iiifVersion);
    settings.Threads = 2;
    settings.AssetFolder = ARDENTILE_BINARY_DIR;
    TVorel vorel;
    EXPECT_TRUE(CheckInputFile(vorel, image.string(), host, host));
    const TJobPart part = job.shard != 0 ? TJobPart{false, job.shard, 2, false} : TJobPart{};
    host.onPump = [&] {
      if (host.pumps == job.stopAtPump) host.stop = true;
    };
    return RunJob(settings, vorel, host, part).Outcome;
  }

  test::FakeHost host;

 private:
  std::map<std::string, std::pair<uint32_t, uint32_t>> imageSizes_;
};

// A job into a folder an earlier job used leaves exactly what it leaves in a fresh folder,
// and the user's own files.
TEST_F(JobFolderTest, ASecondJobLeavesWhatItLeavesInAFreshFolder) {
  using L = TViewerLayout;
  const struct {
    const char* name;
    TJob first, second;
  } pairs[] = {
      {"deep zoom, narrower",
       {"a.tif", 1000, 300, L::DeepZoom, "256"},
       {"b.tif", 600, 300, L::DeepZoom, "256"}},
      {"panojs, 128 then 512",
       {"a.tif", 1000, 300, L::PanoJS, "128"},
       {"a.tif", 1000, 300, L::PanoJS, "512"}},
      {"panojs, another image",
       {"a.tif", 700, 500, L::PanoJS, "256"},
       {"b.tif", 600, 300, L::PanoJS, "256"}},
      {"panojs then none",
       {"a.tif", 700, 500, L::PanoJS, "128"},
       {"a.tif", 700, 500, L::None, "128"}},
      {"none then panojs",
       {"a.tif", 700, 500, L::None, "256"},
       {"a.tif", 700, 500, L::PanoJS, "256"}},
      {"zoomify, smaller",
       {"a.tif", 1300, 900, L::Zoomify, "256"},
       {"b.tif", 513, 513, L::Zoomify, "256"}},
      {"zoomify then deep zoom",
       {"a.tif", 700, 500, L::Zoomify, "256"},
       {"a.tif", 700, 500, L::DeepZoom, "256"}},
      {"deep zoom then panojs",
       {"a.tif", 700, 500, L::DeepZoom, "256"},
       {"b.tif", 300, 200, L::PanoJS, "256"}},
      {"panojs then zoomify",
       {"a.tif", 1000, 300, L::PanoJS, "128"},
       {"a.tif", 1000, 300, L::Zoomify, "256"}},
      {"stopped in the cut, strips left",
       {"a.tif", 1000, 600, L::PanoJS, "128", 20},
       {"a.tif", 900, 300, L::PanoJS, "256"}},
      {"stopped in the levels",
       {"a.tif", 1000, 600, L::Zoomify, "256", 40},
       {"b.tif", 600, 600, L::DeepZoom, "256"}},
      {"the same job again",
       {"a.tif", 700, 500, L::Zoomify, "256"},
       {"a.tif", 700, 500, L::Zoomify, "256"}},
      {"deep zoom then dzi",
       {"a.tif", 700, 500, L::DeepZoom, "256"},
       Pixels("a.tif", 700, 500, "dzi", "0")},
      {"dzi then deep zoom",
       Pixels("a.tif", 700, 500, "dzi", "0"),
       {"a.tif", 700, 500, L::DeepZoom, "256"}},
      {"dzi, 254 then 510", Pixels("a.tif", 1000, 600, "dzi", "254"),
       Pixels("a.tif", 1000, 600, "dzi", "510")},
      {"dzi stopped, another image", Stopped(Pixels("a.tif", 1000, 600, "dzi", "64"), 20),
       Pixels("b.tif", 300, 200, "dzi", "64")},
      {"xyz, smaller", Pixels("a.tif", 1100, 600, "xyz", "0"),
       Pixels("b.tif", 300, 200, "xyz", "0")},
      {"iiif 3 then 2", Pixels("a.tif", 700, 500, "iiif", "256"),
       Pixels("a.tif", 700, 500, "iiif", "256", 2)},
      {"iiif then xyz", Pixels("a.tif", 700, 500, "iiif", "128"),
       Pixels("a.tif", 700, 500, "xyz", "0")},
      {"panojs then iiif",
       {"a.tif", 700, 500, L::PanoJS, "128"},
       Pixels("a.tif", 700, 500, "iiif", "256")},
      {"xyz then none", Pixels("a.tif", 700, 500, "xyz", "0"), {"a.tif", 700, 500, L::None, "256"}},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const fs::path fresh = dir.path() / "fresh";
    const fs::path used = dir.path() / "used";
    fs::remove_all(fresh);
    fs::remove_all(used);
    Run(pair.first, used);
    // The user's own files, among the job's and in its folders.
    test::WriteBytes(used / "notes.txt", "mine");
    fs::create_directories(used / "img");
    test::WriteBytes(used / "img" / "a.tif", "mine too");
    test::WriteBytes(used / "img" / "a_00000_00000_00000.png", "and this");
    fs::create_directories(used / "a_files" / "0");
    test::WriteBytes(used / "a_files" / "0" / "0_0.txt", "and that");

    ASSERT_EQ(Run(pair.second, used), TJobOutcome::Completed);
    ASSERT_EQ(Run(pair.second, fresh), TJobOutcome::Completed);
    // Folders too: those of the earlier tree that the second job has no use for go.
    auto expected = Snapshot(fresh);
    for (const char* folder : {"img", "a_files", "a_files/0"}) expected[folder] = "<folder>";
    expected["notes.txt"] = "mine";
    expected["img/a.tif"] = "mine too";
    expected["img/a_00000_00000_00000.png"] = "and this";
    expected["a_files/0/0_0.txt"] = "and that";
    const auto got = Snapshot(used);
    EXPECT_EQ(got.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
      const auto found = got.find(path);
      if (found == got.end())
        ADD_FAILURE() << "missing " << path;
      else
        EXPECT_TRUE(found->second == bytes) << "differs: " << path;
    }
    for (const auto& [path, bytes] : got)
      if (expected.count(path) == 0) ADD_FAILURE() << "left behind: " << path;
  }
}

TEST_F(JobFolderTest, FoldersOfTheEarlierTreeGoWhenEmptied) {
  const fs::path out = dir.path() / "out";
  Run({"a.tif", 700, 500, TViewerLayout::DeepZoom, "256"}, out);
  fs::create_directories(out / "viewer" / "mine");
  ASSERT_EQ(Run({"a.tif", 700, 500, TViewerLayout::None, "256"}, out), TJobOutcome::Completed);
  EXPECT_FALSE(fs::exists(out / "ClientBin"));
  // A folder with something of the user's in it stays.
  EXPECT_TRUE(fs::is_directory(out / "viewer" / "mine"));
  EXPECT_FALSE(fs::exists(out / "viewer" / "openseadragon.min.js"));
  EXPECT_FALSE(fs::exists(out / "viewer" / "images"));
}

TEST_F(JobFolderTest, AFolderWithoutARecordIsWrittenIntoAsBefore) {
  const fs::path out = dir.path() / "out";
  Run({"a.tif", 1000, 300, TViewerLayout::PanoJS, "128"}, out);
  fs::remove(out / ".ardentile-job");
  ASSERT_EQ(Run({"a.tif", 1000, 300, TViewerLayout::PanoJS, "512"}, out), TJobOutcome::Completed);
  // The earlier tiles the new job does not name stay; the ones it names are its own.
  EXPECT_TRUE(fs::exists(out / "img" / "a_00000_00007_00002.jpg"));
  EXPECT_TRUE(fs::exists(out / ".ardentile-job"));
  const fs::path fresh = dir.path() / "fresh";
  Run({"a.tif", 1000, 300, TViewerLayout::PanoJS, "512"}, fresh);
  for (const auto& [path, bytes] : FilesOnly(Snapshot(fresh)))
    EXPECT_TRUE(test::ReadBytes(out / path) == bytes) << path;
}

// A job that starts over where another job's tiles lie under its own names, and is stopped,
// must not take them for its own work when it is resumed.
TEST_F(JobFolderTest, AnotherJobsTilesNeverPassForThisJobsProgress) {
  const fs::path out = dir.path() / "out";
  TJob job{"a.tif", 1000, 700, TViewerLayout::PanoJS, "256"};
  job.quality = 50;
  ASSERT_EQ(Run(job, out), TJobOutcome::Completed);
  job.quality = 90;
  job.stopAtPump = 300;  // in the second tile row
  ASSERT_EQ(Run(job, out), TJobOutcome::Aborted);
  ASSERT_TRUE(fs::exists(out / "img" / "a_00000_00000_00000.jpg"));
  EXPECT_FALSE(fs::exists(out / "img" / "a_00000_00000_00002.jpg"));
  EXPECT_FALSE(fs::exists(out / "img" / "a_00001_00000_00000.jpg"));
  job.stopAtPump = -1;
  job.resume = true;
  ASSERT_EQ(Run(job, out), TJobOutcome::Completed);
  const fs::path fresh = dir.path() / "fresh";
  job.resume = false;
  ASSERT_EQ(Run(job, fresh), TJobOutcome::Completed);
  EXPECT_EQ(FilesOnly(Snapshot(out)), FilesOnly(Snapshot(fresh)));
}

// The input, under a name the job would write over or remove, is never touched: the folder
// is refused before anything is written.
TEST_F(JobFolderTest, TheInputIsNeverWrittenOverOrRemoved) {
  const struct {
    const char* name;
    TViewerLayout earlier;  // None: no earlier job
    TViewerLayout layout;
    const char* where;  // the input's name in the output folder
    bool link;          // a hard link to the input rather than the input itself
  } cases[] = {
      {"as a strip file", TViewerLayout::None, TViewerLayout::Zoomify, "img/TileGroup0/1-0-0.raw",
       false},
      {"linked as a tile", TViewerLayout::None, TViewerLayout::PanoJS,
       "img/in_00001_00000_00000.jpg", true},
      {"linked as the page", TViewerLayout::None, TViewerLayout::PanoJS, "PanoJS.html", true},
      {"linked as the earlier job's tile", TViewerLayout::DeepZoom, TViewerLayout::PanoJS,
       "ClientBin/GeneratedImages/dzc_output_images/img_files/9/0_0.jpg", true},
      {"linked as the record", TViewerLayout::None, TViewerLayout::PanoJS, ".ardentile-job", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    if (c.earlier != TViewerLayout::None) Run({"e.tif", 600, 300, c.earlier, "256"}, out);
    fs::create_directories((out / c.where).parent_path());
    // A raw image of 300 x 300, kept where the job would write or remove it.
    const std::string pixels(300 * 300 * 3, '\x40');
    const fs::path input = c.link ? dir.path() / "in.raw" : out / c.where;
    test::WriteBytes(input, pixels);
    if (c.link) {
      fs::remove(out / c.where);
      ASSERT_EQ(::link(input.c_str(), (out / c.where).c_str()), 0);
    }
    const auto before = Snapshot(out);

    host = test::FakeHost();
    host.rawAnswer = TRawAnswer{300, 300, true};
    TVorel vorel;
    ASSERT_TRUE(CheckInputFile(vorel, input.string(), host, host));
    const TJobResult result =
        RunJob(test::TileJob(input, out.string() + "/", c.layout), vorel, host, {});

    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(c.where), std::string::npos) << host.messages[0];
    EXPECT_NE(host.messages[0].find(input.string()), std::string::npos) << host.messages[0];
    EXPECT_TRUE(test::ReadBytes(input) == pixels);
    EXPECT_TRUE(Snapshot(out) == before);
    EXPECT_EQ(result.Reason, host.messages[0]);
  }
}

// So it is for the layouts built from pixels, as the job and as the earlier job.
TEST_F(JobFolderTest, NoLayoutWritesOverOrRemovesTheInput) {
  const struct {
    const char* name;
    std::optional<TJob> earlier;
    TJob job;
    const char* where;  // a hard link to the input there
  } cases[] = {
      {"as the job's tile", std::nullopt, Pixels("in.tif", 300, 300, "iiif", "512"),
       "full/max/0/default.jpg"},
      {"as the earlier dzi's tile",
       Pixels("e.tif", 600, 300, "dzi", "0"),
       {"in.tif", 300, 300, TViewerLayout::PanoJS, "256"},
       "e_files/9/0_0.jpg"},
      {"as the earlier xyz's tile", Pixels("e.tif", 600, 300, "xyz", "0"),
       Pixels("in.tif", 300, 300, "dzi", "0"), "2/2/1.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    if (c.earlier) {
      ASSERT_EQ(Run(*c.earlier, out), TJobOutcome::Completed);
    }
    const fs::path input = Image(c.job);
    const std::string bytes = test::ReadBytes(input);
    fs::create_directories((out / c.where).parent_path());
    fs::remove(out / c.where);
    ASSERT_EQ(::link(input.c_str(), (out / c.where).c_str()), 0);
    const auto before = Snapshot(out);

    EXPECT_EQ(Run(c.job, out), TJobOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(std::string("as \"") + c.where), std::string::npos)
        << host.messages[0];
    EXPECT_TRUE(test::ReadBytes(input) == bytes);
    EXPECT_TRUE(Snapshot(out) == before);
  }
}

// The refusal is a failure about the input file: it names it, and where it lies.
TEST_F(JobFolderTest, TheRefusalNamesTheInputAndWhereItLies) {
  const fs::path out = dir.path() / "out";
  fs::create_directories(out / "img");
  const fs::path input = out / "img" / "in_00001_00000_00000.jpg";
  test::WriteBytes(input, "pixels");
  const std::string outputDir = out.string() + "/";
  try {
    TFolderStore store(outputDir);
    PrepareJobFolder(store, TJobRecord{"panojs", "in", 300, 300, 256}, ARDENTILE_BINARY_DIR,
                     input.string());
    ADD_FAILURE() << "no error";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Path(), input.string());
    EXPECT_EQ(failure.what(), "The job would overwrite or remove the input file \"" +
                                  input.string() + "\" (it lies in the output folder \"" +
                                  outputDir +
                                  "\" as \"img/in_00001_00000_00000.jpg\"). Choose another output "
                                  "folder.");
  }
  EXPECT_EQ(test::ReadBytes(input), "pixels");
}

TEST_F(JobFolderTest, AnInputInTheOutputTreeUnderAnotherNameIsFine) {
  const fs::path out = dir.path() / "out";
  fs::create_directories(out / "img");
  test::WriteTestTiff(out / "img" / "photo.tif", 300, 200);
  const fs::path input = out / "img" / "photo.tif";
  TVorel vorel;
  ASSERT_TRUE(CheckInputFile(vorel, input.string(), host, host));
  EXPECT_EQ(RunJob(test::TileJob(input, out.string() + "/"), vorel, host, {}).Outcome,
            TJobOutcome::Completed);
  EXPECT_TRUE(fs::exists(out / "img" / "photo_00000_00001_00000.jpg"));
}

// A link planted in the output folder under a name the job writes, to a file or a folder
// outside it: the job replaces the link with its own file, never writes through it, and
// leaves what it leaves in a fresh folder.
TEST_F(JobFolderTest, NoFileIsWrittenThroughALink) {
  const TJob panojs{"photo.tif", 600, 400, TViewerLayout::PanoJS, "256"};
  const TJob zoomify{"photo.tif", 600, 400, TViewerLayout::Zoomify, "256"};
  const TJob deepzoom{"photo.tif", 600, 400, TViewerLayout::DeepZoom, "256"};
  const TJob dzi = Pixels("photo.tif", 600, 600, "dzi", "0");
  TJob shard = dzi;
  shard.shard = 1;
  TJob otherShard = dzi;
  otherShard.shard = 2;
  const struct {
    const char* where;
    TJob job;
    std::optional<TJob> earlier = std::nullopt;  // run into the folder first
    bool stays = false;  // a name the job no longer writes: what is there is not its own
  } files[] = {
      {"PanoJS.html", panojs},
      {"img/photo_00000_00000_00000.jpg", panojs},
      {".ardentile-job", panojs},
      {"img/ImageProperties.xml", zoomify},
      {"img/ImageProperties.js", zoomify},
      {"OpenZoom.html", zoomify},
      {"DeepZoom.html", deepzoom},
      {"ClientBin/GeneratedImages/dzc_output.xml", deepzoom},
      {"ClientBin/GeneratedImages/dzc_output.js", deepzoom},
      {"ClientBin/GeneratedImages/dzc_output_images/img.xml", deepzoom},
      {"photo.dzi", dzi},
      {"index.html", dzi},
      {"viewer/ardentile-viewer.css", dzi},
      {"photo_files/10/0_0.jpg", dzi},
      {".ardentile-state.part", dzi},
      // The other shard started first, the folder is kept for this one.
      {".ardentile-shard-1-of-2.lines.part", shard, otherShard},
      {".ardentile-shard-1-of-2", shard, otherShard},
      {".ardentile-shard-1-of-2.state.part", shard, otherShard, true},
  };
  enum class TLink { ToFile, Hard, ToFolder };
  const fs::path victim = dir.path() / "victim.txt";
  const fs::path victimFolder = dir.path() / "victim";
  fs::create_directories(victimFolder);
  test::WriteBytes(victimFolder / "keep.txt", "KEEP");
  std::map<std::string, std::map<std::string, std::string>> fresh;
  for (const auto& file : files)
    for (const TLink link : {TLink::ToFile, TLink::Hard, TLink::ToFolder}) {
      SCOPED_TRACE(std::string(file.where) + " linked " + std::to_string(static_cast<int>(link)));
      const fs::path ref = dir.path() / "fresh";
      const std::string key = std::string(file.job.pixels ? file.job.pixels : "") +
                              std::to_string(static_cast<int>(file.job.layout)) +
                              std::to_string(file.job.shard);
      if (fresh.count(key) == 0) {
        fs::remove_all(ref);
        if (file.earlier) {
          ASSERT_EQ(Run(*file.earlier, ref), TJobOutcome::Completed);
        }
        ASSERT_EQ(Run(file.job, ref), TJobOutcome::Completed);
        fresh[key] = Snapshot(ref);
      }
      const fs::path out = dir.path() / "out";
      fs::remove_all(out);
      fs::create_directories((out / file.where).parent_path());
      if (file.earlier) {
        ASSERT_EQ(Run(*file.earlier, out), TJobOutcome::Completed);
      }
      test::WriteBytes(victim, "KEEP");
      if (link == TLink::ToFile) fs::create_symlink(victim, out / file.where);
      if (link == TLink::Hard) fs::create_hard_link(victim, out / file.where);
      if (link == TLink::ToFolder) fs::create_directory_symlink(victimFolder, out / file.where);

      auto expected = fresh[key];
      if (file.stays) expected[file.where] = Snapshot(out)[file.where];

      EXPECT_EQ(Run(file.job, out), TJobOutcome::Completed);
      EXPECT_EQ(test::ReadBytes(victim), "KEEP");
      EXPECT_EQ(Snapshot(victimFolder), (std::map<std::string, std::string>{{"keep.txt", "KEEP"}}));
      EXPECT_TRUE(Snapshot(out) == expected);
    }
}

// Clearing the folder never goes through a link: a linked folder where the job's folders go
// is removed as a link (the job makes its own folder there), one of an earlier job's tree
// stays, and what either leads to is left as it was.
TEST_F(JobFolderTest, NoFileIsRemovedThroughALink) {
  const TJob panojs{"photo.tif", 600, 400, TViewerLayout::PanoJS, "256"};
  const TJob dzi = Pixels("photo.tif", 600, 400, "dzi", "0");
  TJob resumed = panojs;
  resumed.resume = true;
  const struct {
    const char* name;
    std::optional<TJob> earlier;  // run first, its folder moved outside and linked
    std::optional<std::string> record;
    const char* link;    // where the link to the folder outside goes
    const char* inside;  // a file in the folder outside
    TJob job;
    bool kept;  // the link stays
  } cases[] = {
      {"the earlier job's tile folder", std::nullopt,
       "ardentile-job=1\nlayout=panojs\nimage=photo\nwidth=600\nheight=400\ntile=256\n", "img",
       "photo_00000_00000_00000.jpg", dzi, true},
      {"this job's tile folder", std::nullopt, std::nullopt, "img", "photo_00000_00000_00000.raw",
       panojs, false},
      {"a level folder of this job", std::nullopt, std::nullopt, "photo_files/10", "0_0.jpg.part",
       dzi, false},
      {"the tile folder of the job continued", panojs, std::nullopt, "img",
       "photo_00000_00000_00000.jpg.part", resumed, false},
  };
  const fs::path ref = dir.path() / "fresh";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "out";
    const fs::path victim = dir.path() / "victim";
    fs::remove_all(out);
    fs::remove_all(victim);
    fs::remove_all(ref);
    ASSERT_EQ(Run(c.job.resume ? panojs : c.job, ref), TJobOutcome::Completed);
    fs::create_directories(out);
    if (c.earlier) {
      ASSERT_EQ(Run(*c.earlier, out), TJobOutcome::Completed);
      fs::rename(out / c.link, victim);
    }
    fs::create_directories(victim);
    if (c.record) test::WriteBytes(out / kJobRecordName, *c.record);
    test::WriteBytes(victim / c.inside, "KEEP");
    fs::create_directories((out / c.link).parent_path());
    fs::create_directory_symlink(victim, out / c.link);
    const auto outside = Snapshot(victim);

    EXPECT_EQ(Run(c.job, out), TJobOutcome::Completed);
    EXPECT_TRUE(Snapshot(victim) == outside);
    EXPECT_EQ(fs::is_symlink(out / c.link), c.kept);
    auto expected = Snapshot(ref);
    if (c.kept) expected[c.link] = "<folder>";
    EXPECT_TRUE(Snapshot(out) == expected);
  }
}

// A link to a file outside, under a name the clearing removes, goes as a link; a job that
// is continued takes none for a tile of its own.
TEST_F(JobFolderTest, ALinkedFileAmongTheTilesGoesAsALink) {
  const TJob job{"photo.tif", 600, 400, TViewerLayout::PanoJS, "256"};
  TJob resumed = job;
  resumed.resume = true;
  const fs::path ref = dir.path() / "fresh";
  ASSERT_EQ(Run(job, ref), TJobOutcome::Completed);
  const fs::path victim = dir.path() / "victim.jpg";
  fs::copy_file(ref / "img" / "photo_00000_00000_00000.jpg", victim);
  const std::string before = test::ReadBytes(victim);
  for (const bool continued : {false, true}) {
    SCOPED_TRACE(continued ? "continued" : "fresh");
    const fs::path out = dir.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out / "img");
    if (continued) {
      ASSERT_EQ(Run(Stopped(job, 3), out), TJobOutcome::Aborted);
    }
    for (const char* name : {"photo_00000_00000_00000.jpg", "photo_00000_00001_00000.raw",
                             "photo_00000_00002_00000.jpg.part"}) {
      fs::remove(out / "img" / name);
      fs::create_symlink(victim, out / "img" / name);
    }
    ASSERT_EQ(Run(continued ? resumed : job, out), TJobOutcome::Completed);
    EXPECT_TRUE(test::ReadBytes(victim) == before);
    EXPECT_TRUE(Snapshot(out) == Snapshot(ref));
    for (const auto& entry : fs::recursive_directory_iterator(out))
      EXPECT_FALSE(entry.is_symlink()) << entry.path();
  }
}

}  // namespace
}  // namespace ardentile
