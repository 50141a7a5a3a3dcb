#include "layouts/ZipSink.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "base/Failure.h"
#include "layouts/FolderStore.h"
#include "layouts/WebText.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

void WriteSome(TOutputSink& sink) {
  sink.WriteText("info.json", "{}\n");
  sink.WriteText("a b/0/0_0.jpg", std::string(5000, 'x'));
  sink.WriteText("a b/0/1_0.jpg", "");
  sink.WriteText("viewer/images/x.png", "png bytes");
}

TEST(ZipSink, ArchiveTestsCleanAndListsWhatAFolderHolds) {
  test::TempDir dir;
  {
    TZipSink zip(dir.path() / "out.zip");
    WriteSome(zip);
    EXPECT_FALSE(fs::exists(dir.path() / "out.zip"));
    zip.Commit();
  }
  TFolderStore folder(dir.path() / "out");
  WriteSome(folder);

  const std::string zipPath = (dir.path() / "out.zip").string();
  const std::string check = test::RunCommand("unzip -tq '" + zipPath + "' 2>&1");
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  EXPECT_NE(check.find("exit 0"), std::string::npos) << check;
  // Stored, not compressed again.
  const std::string verbose = test::RunCommand("unzip -v '" + zipPath + "'");
  EXPECT_EQ(verbose.find("Defl"), std::string::npos) << verbose;

  std::set<std::string> inZip;
  std::string listing = test::RunCommand("unzip -Z1 '" + zipPath + "'");
  listing.erase(listing.rfind("\nexit"));
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = listing.find('\n', start);
    inZip.insert(listing.substr(start, end - start));
    start = end == std::string::npos ? listing.size() : end + 1;
  }
  std::set<std::string> inFolder;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out"))
    if (entry.is_regular_file())
      inFolder.insert(fs::relative(entry.path(), dir.path() / "out").generic_string());
  EXPECT_EQ(inZip, inFolder);
  EXPECT_EQ(test::ReadBytes(dir.path() / "out/a b/0/0_0.jpg"), std::string(5000, 'x'));
}

// Python's zipfile reads a name as UTF-8 only when its entry says so, and refuses the whole
// archive when an entry says so falsely.
TEST(ZipSink, NamesAreFlaggedUtf8ExactlyWhenTheyAre) {
  const struct {
    const char* name;
    const char* listed;  // name, UTF-8 flag; as zipfile reads them
  } cases[] = {
      {"caf\xC3\xA9.dzi", "'caf\\xe9.dzi' 1"},
      {"plain.dzi", "'plain.dzi' 0"},
      // Not UTF-8: unflagged, read as CP437 as such names always were.
      {"bad\xFF.dzi", "'bad\\xa0.dzi' 0"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    {
      TZipSink zip(dir.path() / "out.zip", IsUtf8(c.name));
      zip.WriteText("index.html", "page");
      zip.WriteText(c.name, "x");
      zip.Commit();
    }
    const std::string listed = test::RunCommand(
        "python3 -c \"import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist()[1:]: "
        "print(ascii(i.filename), i.flag_bits >> 11 & 1)\" '" +
        (dir.path() / "out.zip").string() + "'");
    EXPECT_EQ(listed, std::string(c.listed) + "\n\nexit 0") << c.name;
  }
}

// A job that reads its files back finds each entry in the folder it named, as it went out.
TEST(ZipSink, KeepsEveryEntryInTheReadBackFolder) {
  test::TempDir dir;
  const fs::path work = dir.path() / "work";
  TFolderStore readBack(work);
  TZipSink zip(dir.path() / "out.zip", true, &readBack);
  WriteSome(zip);
  EXPECT_EQ(test::ReadBytes(work / "a b/0/0_0.jpg"), std::string(5000, 'x'));
  EXPECT_EQ(test::ReadBytes(work / "info.json"), "{}\n");
  EXPECT_TRUE(fs::exists(work / "a b/0/1_0.jpg"));
  zip.Commit();
  EXPECT_TRUE(fs::exists(dir.path() / "out.zip"));
}

// The system refuses a write (the file size limit here, a full disk elsewhere): the archive
// fails as every file does, with the system's reason, and leaves nothing.
TEST(ZipSink, AWriteTheSystemRefusesFailsAsEveryFileDoes) {
  test::TempDir dir;
  const fs::path path = dir.path() / "out.zip";
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  small.rlim_cur = 256 << 10;
  const auto signal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<TFailure> failure;
  try {
    TZipSink zip(path);
    zip.WriteText("big.bin", std::string(1 << 20, 'x'));
    zip.Commit();
  } catch (const TFailure& caught) {
    failure = caught;
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, signal);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Path(), path.string());
  EXPECT_EQ(failure->Error(), EFBIG);
  EXPECT_EQ(std::string(failure->what()),
            "Cannot write file \"" + path.string() + "\". " + std::strerror(EFBIG));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A name longer than the format holds is refused before libarchive writes it over its own
// memory; the longest one goes in.
TEST(ZipSink, ANameLongerThanAZipHoldsIsRefused) {
  test::TempDir dir;
  const fs::path path = dir.path() / "out.zip";
  TZipSink zip(path);
  try {
    zip.WriteText(std::string(65536, 'n'), "x");
    ADD_FAILURE() << "no error";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Path(), path.string());
    EXPECT_EQ(std::string(failure.what()),
              "Cannot write the zip archive \"" + path.string() +
                  "\". An entry's name is 65536 bytes long; a zip holds names of at most 65535 "
                  "bytes.");
  }
  zip.WriteText(std::string(65535, 'n'), "x");
  zip.Commit();
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST(ZipSink, AnArchiveNeverCommittedLeavesNothing) {
  test::TempDir dir;
  {
    TZipSink zip(dir.path() / "out.zip");
    zip.WriteText("x.txt", "x");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace ardentile
