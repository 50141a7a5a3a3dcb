/*
 * Checks against a real temporary folder how files come into being under their final names, both
 * through TAtomicFile and through the calls that take only a path. The fixture sets an output
 * folder beside a victim file and a victim folder. Tests plant links from the first to the others,
 * write over them, then compare names and contents on both sides. Failures must arrive as a
 * TFailure whose text is compared exactly. The last test needs no disk, since it only takes
 * temporary names apart.
 */
#include "layouts/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/Failure.h"
#include "base/Fd.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// A set, because directory iteration has no fixed order. Names starting with a dot are listed too,
// so a leftover temporary shows up in the comparisons.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

using TBirth = TAtomicFile::TBirth;

// The mask can only be read by setting it, so it is put back at once. It belongs to the whole
// process: a file made by another thread in between would get 022.
mode_t Umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// The whole file written into its folder's descriptor, born as asked.
void WriteBorn(TBirth birth, const fs::path& target,
               std::initializer_list<std::string_view> pieces) {
  // Declared before the file, so the descriptor is still open while the file is destroyed, also
  // when Commit throws.
  const TFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  TAtomicFile file(folder.Get(), target.filename().string(), target.string(), birth);
  for (const std::string_view piece : pieces) file.Write(piece);
  file.Commit(TSync::FileAndFolder);
}

class AtomicFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path out = dir.path() / "out";
  fs::path victim = dir.path() / "victim.txt";
  fs::path victimFolder = dir.path() / "victim";

  void SetUp() override {
    fs::create_directories(out);
    fs::create_directories(victimFolder);
    test::WriteBytes(victim, "KEEP");
    test::WriteBytes(victimFolder / "keep.txt", "KEEP");
  }
  // Comparing the folder's names as well catches a file created through the dangling link, which
  // would change no existing content.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(test::ReadBytes(victim), "KEEP");
    EXPECT_EQ(Names(victimFolder), std::set<std::string>{"keep.txt"});
    EXPECT_EQ(test::ReadBytes(victimFolder / "keep.txt"), "KEEP");
  }
};

enum class TPlanted { Nothing, File, LinkToFile, HardLink, LinkToFolder, DanglingLink };

void Plant(TPlanted what, const fs::path& at, const fs::path& file, const fs::path& folder) {
  switch (what) {
    case TPlanted::Nothing:
      break;
    case TPlanted::File:
      // Longer than the "new bytes" that replace it, so writing in place without truncating would
      // leave a visible tail.
      test::WriteBytes(at, "an older file, longer than the new one");
      break;
    case TPlanted::LinkToFile:
      fs::create_symlink(file, at);
      break;
    case TPlanted::HardLink:
      // Shares the victim's inode: writing in place would change the victim, although no symbolic
      // link is involved.
      fs::create_hard_link(file, at);
      break;
    case TPlanted::LinkToFolder:
      fs::create_directory_symlink(folder, at);
      break;
    case TPlanted::DanglingLink:
      fs::create_symlink(folder / "none", at);
      break;
  }
}

// Kept by hand: a kind added to TPlanted is tested only once it is listed here too.
constexpr TPlanted kAllPlanted[] = {TPlanted::Nothing,      TPlanted::File,
                                    TPlanted::LinkToFile,   TPlanted::HardLink,
                                    TPlanted::LinkToFolder, TPlanted::DanglingLink};

// Whatever stands at the name, the file takes its place alone, with nothing written through,
// whether it was made under a temporary name or without one.
TEST_F(AtomicFileTest, TheFileReplacesWhateverHasItsName) {
  for (const TBirth birth : {TBirth::Temporary, TBirth::Unnamed}) {
    for (const TPlanted planted : kAllPlanted) {
      // The units digit gives the planted kind, so a trace ending in 3 means HardLink.
      SCOPED_TRACE(static_cast<int>(birth) * 10 + static_cast<int>(planted));
      const fs::path target = out / "page.html";
      // Removes a link itself, not what it points to, so the victims survive from one round to the
      // next.
      fs::remove(target);
      Plant(planted, target, victim, victimFolder);
      WriteBorn(birth, target, {"new ", "bytes"});
      struct stat info {};
      // lstat looks at the name itself: a symbolic link left in place would fail the regular file
      // check instead of being followed.
      ASSERT_EQ(::lstat(target.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_nlink, 1u);
      // The mask still applies to the new file: under 027, for instance, 0644 becomes 0640.
      EXPECT_EQ(info.st_mode & 0777, 0644u & ~Umask());
      EXPECT_EQ(test::ReadBytes(target), "new bytes");
      EXPECT_EQ(Names(out), std::set<std::string>{"page.html"});
      ExpectOutsideUntouched();
    }
  }
  fs::remove(out / "page.html");
  WriteFileAtomically((out / "page.html").string(), {"by path"});
  EXPECT_EQ(test::ReadBytes(out / "page.html"), "by path");
}

// Made without a name, the file is nowhere in its folder until committed, and a file
// dropped before that leaves nothing at all.
TEST_F(AtomicFileTest, AnUnnamedFileAppearsOnlyWhole) {
  const TFd folder(::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Not every file system supports O_TMPFILE, so it is tried first. The probe has no name and
  // therefore leaves nothing in the folder that is compared below.
  const TFd probe(::openat(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  if (!probe.IsOpen()) GTEST_SKIP() << "no unnamed files here: " << std::strerror(errno);
  {
    TAtomicFile file(folder.Get(), "tile.jpg", (out / "tile.jpg").string(), TBirth::Unnamed);
    file.Write(std::string(100 << 10, 'x'));
    // Pushes the bytes out before the folder is listed, so its emptiness is not merely due to data
    // still being held back.
    file.Flush();
    EXPECT_TRUE(Names(out).empty());
    file.Commit();
    EXPECT_EQ(Names(out), std::set<std::string>{"tile.jpg"});
    EXPECT_EQ(fs::file_size(out / "tile.jpg"), std::size_t{100} << 10);
  }
  {
    TAtomicFile file(folder.Get(), "dropped.jpg", (out / "dropped.jpg").string(), TBirth::Unnamed);
    file.Write("half");
    file.Flush();
  }
  EXPECT_EQ(Names(out), std::set<std::string>{"tile.jpg"});
}

TEST_F(AtomicFileTest, AFileMadeNewForAppendingIsNeverOpenedThroughALink) {
  for (const TPlanted planted : kAllPlanted) {
    SCOPED_TRACE(static_cast<int>(planted));
    const fs::path target = out / "strip.raw";
    fs::remove(target);
    Plant(planted, target, victim, victimFolder);
    // The caller owns the returned descriptor and must close it. Reading back exactly "new" also
    // shows that an older file's content was not appended to.
    const int fd = CreateFreshFile(target.string());
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(test::ReadBytes(target), "new");
    ExpectOutsideUntouched();
  }
}

// Streamed in pieces larger and smaller than what is held back; a file never committed
// leaves nothing, not even its temporary name.
TEST_F(AtomicFileTest, PiecesArriveInOrderAndAnUncommittedFileLeavesNothing) {
  std::string expected;
  {
    TAtomicFile file((out / "state").string());
    for (std::size_t size :
         {std::size_t{3}, std::size_t{100} << 10, std::size_t{70} << 10, std::size_t{1}}) {
      // The letter depends on the bytes already sent, which gives a, d, p and n here (offsets 0,
      // 3, 102403 and 174083 modulo 26), so swapped or lost pieces change the result.
      const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
      file.Write(piece);
      expected += piece;
    }
    file.Commit();
  }
  // Compared as a bool, so a mismatch does not print two strings of 174084 bytes.
  EXPECT_TRUE(test::ReadBytes(out / "state") == expected);
  {
    TAtomicFile file((out / "other").string());
    file.Write("half");
  }
  EXPECT_EQ(Names(out), std::set<std::string>{"state"});
}

TEST_F(AtomicFileTest, AFailureNamesTheFileAndTheReasonAndLeavesNoTemporary) {
  // A folder holding another folder occupies the target's name, so a file cannot take its place.
  // Both births must report the same EISDIR, and the listing after the catch shows that unwinding
  // left no temporary behind.
  fs::create_directories(out / "taken" / "inside");
  for (const TBirth birth : {TBirth::Temporary, TBirth::Unnamed}) {
    SCOPED_TRACE(static_cast<int>(birth));
    try {
      WriteBorn(birth, out / "taken", {"bytes"});
      FAIL() << "no error";
    } catch (const TFailure& error) {
      EXPECT_EQ(error.Error(), EISDIR);
      EXPECT_EQ(std::string(error.what()),
                "Cannot write file \"" + (out / "taken").string() + "\". " + std::strerror(EISDIR));
    }
    EXPECT_EQ(Names(out), std::set<std::string>{"taken"});
  }
  try {
    // Here the parent folder is absent, so the failure comes at creation: the message says
    // "create" rather than "write", and the path is the target's, not a temporary's.
    WriteFileAtomically((out / "missing" / "file").string(), {"bytes"});
    FAIL() << "no error";
  } catch (const TFailure& error) {
    EXPECT_EQ(error.Path(), (out / "missing" / "file").string());
    EXPECT_EQ(std::string(error.what()), "Cannot create file \"" +
                                             (out / "missing" / "file").string() + "\". " +
                                             std::strerror(ENOENT));
  }
}

// A temporary name is a dot, the target's name, a dot, eight lowercase hexadecimal digits and
// ".part". Only one leading dot is removed, so "..ardentile-job" gives ".ardentile-job", and the
// folder part is kept. An empty target name is refused, as in "..0a1b2c3d.part".
TEST(AtomicTargetOf, ReadsTheNameATemporaryIsWrittenFor) {
  const struct {
    const char* path;
    const char* target;  // nullptr: not a temporary name
  } cases[] = {
      {".page.html.0a1b2c3d.part", "page.html"},
      {"img/..ardentile-job.ffffffff.part", "img/.ardentile-job"},
      {"a/b/.0_0.jpg.01234567.part", "a/b/0_0.jpg"},
      {".page.html.part", nullptr},          // an earlier build's name
      {"page.html.0a1b2c3d.part", nullptr},  // no dot in front
      {".page.html.0A1B2C3D.part", nullptr},
      {".page.html.0a1b2c3.part", nullptr},
      {".page.html0a1b2c3d.part", nullptr},
      {"..0a1b2c3d.part", nullptr},
      {".0a1b2c3d.part", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto target = AtomicTargetOf(c.path);
    if (c.target == nullptr) {
      EXPECT_FALSE(target.has_value()) << *target;
    } else {
      // The fallback turns a missing result into an ordinary mismatch instead of an exception.
      EXPECT_EQ(target.value_or("<none>"), c.target);
    }
  }
}

}  // namespace
}  // namespace ardentile
