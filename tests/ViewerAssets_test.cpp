/*
 * Checks how a viewer archive is unpacked into a folder and how unpacking fails. An archive here
 * is a plain run of entries, built by the real packer or byte by byte where the header must lie,
 * then written to one file in a temporary folder and unpacked into a folder two levels below it.
 * The tests then compare the files on disk, or the exception and its text. Damaged archives start
 * with a good entry, so that the tests also see what happens to files unpacked before the failure.
 */
#include "layouts/ViewerAssets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/Failure.h"
#include "tests/AssetFolder.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

// Lowest byte first: 99999 is 0x1869F and becomes 9F 86 01 00. The cast to unsigned keeps the
// shift well defined for negative sizes, so -4 becomes FC FF FF FF.
std::string Int32(int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  return bytes;
}

// An entry whose sizes are given by hand, for archives the packer would never write.
std::string RawEntry(const std::string& folder, const std::string& name, int32_t unpacked,
                     int32_t packedSize, const std::string& packed) {
  // Each length is a single byte in front of its text, so folder and name must stay below 256
  // bytes. The sizes are written as given and never compared with the data, which lets a test
  // state a wrong, zero or negative one.
  return std::string(1, static_cast<char>(folder.size())) + folder +
         std::string(1, static_cast<char>(name.size())) + name + Int32(unpacked) +
         Int32(packedSize) + packed;
}

// The zlib stream of an entry, cut out of what the packer writes.
std::string ZlibStream(const std::string& contents) {
  const std::string entry = PackViewerEntry("", "f", contents);
  // Skips the 11 header bytes of this entry: the folder length (0), the name length (1), the name
  // "f" and two four-byte sizes. The folder and name passed above must keep these lengths or the
  // cut shifts.
  return entry.substr(1 + 1 + 1 + 4 + 4);
}

class ViewerAssetsTest : public ::testing::Test {
 protected:
  // The destination is a folder inside the temporary one, so escapes land where we look.
  std::string Extract(const std::string& archive) {
    WriteBytes(archivePath(), archive);
    test::UnpackIntoFolder(archivePath(), destination());
    return destination();
  }
  fs::path archivePath() const { return temp.path() / "viewer.z"; }
  // The closing slash lets tests append a file name directly. Neither "out" nor "site" is created
  // here, so a test can tell whether unpacking made them.
  std::string destination() const { return (temp.path() / "out" / "site").string() + "/"; }
  TempDir temp;
};

TEST_F(ViewerAssetsTest, EmptyArchiveUnpacksNothing) {
  Extract("");
  EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(ViewerAssetsTest, EntriesLandInTheirFolders) {
  const std::string big(5000, 'x');  // more than one inflate piece
  // Backslashes in a folder separate its levels, and a closing one changes nothing: both icons
  // must land in the same folder. The last entry has no contents and must still give a file.
  Extract(PackViewerEntry("", "page.html", "<html>") +
          PackViewerEntry("images\\icons", "home.png", "png") +
          PackViewerEntry("images\\icons\\", "zoom.png", big) + PackViewerEntry("", "empty", ""));
  EXPECT_EQ(ReadBytes(destination() + "page.html"), "<html>");
  EXPECT_EQ(ReadBytes(destination() + "images/icons/home.png"), "png");
  EXPECT_EQ(ReadBytes(destination() + "images/icons/zoom.png"), big);
  EXPECT_TRUE(fs::exists(destination() + "empty"));
  EXPECT_EQ(fs::file_size(destination() + "empty"), 0u);
}

TEST_F(ViewerAssetsTest, DestinationWithoutSeparatorStillHoldsTheFiles) {
  WriteBytes(archivePath(), PackViewerEntry("", "a.txt", "A"));
  // Without a separator added in between, the file would end up beside the folder as "plaina.txt".
  test::UnpackIntoFolder(archivePath(), (temp.path() / "plain").string());
  EXPECT_EQ(ReadBytes(temp.path() / "plain" / "a.txt"), "A");
}

TEST_F(ViewerAssetsTest, SecondRunReplacesItsFilesAndKeepsOthers) {
  Extract(PackViewerEntry("js", "viewer.js", "a much longer first version"));
  WriteBytes(destination() + "tiles.jpg", "mine");
  // The second version is shorter than the first, so any old bytes left in the file would show.
  Extract(PackViewerEntry("js", "viewer.js", "v2"));
  EXPECT_EQ(ReadBytes(destination() + "js/viewer.js"), "v2");
  EXPECT_EQ(ReadBytes(destination() + "tiles.jpg"), "mine");
}

TEST_F(ViewerAssetsTest, SizeFieldsAndTrailingBytesAreNotTheContents) {
  const std::string stream = ZlibStream("hello");
  // The first entry claims 99999 unpacked bytes for five real ones. The second counts three bytes
  // after the end of its zlib stream as packed data; they must not reach the file.
  Extract(RawEntry("", "wrong-size", 99999, static_cast<int32_t>(stream.size()), stream) +
          RawEntry("", "trailing", 5, static_cast<int32_t>(stream.size() + 3), stream + "xyz"));
  EXPECT_EQ(ReadBytes(destination() + "wrong-size"), "hello");
  EXPECT_EQ(ReadBytes(destination() + "trailing"), "hello");
}

TEST_F(ViewerAssetsTest, StreamEndingEarlyKeepsWhatItGave) {
  std::string contents;
  uint32_t state = 12345;  // barely compressible, so half the stream gives about half the bytes
  for (int i = 0; i < 20000; ++i)
    contents += static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  // The packed size given below matches the shortened stream, so the header is consistent and only
  // the zlib data stops early. That is not an error: the bytes inflated so far are kept, and must
  // be a true beginning of the contents.
  const std::string half = ZlibStream(contents).substr(0, contents.size() / 2);
  Extract(RawEntry("", "cut", 20000, static_cast<int32_t>(half.size()), half));
  const std::string unpacked = ReadBytes(destination() + "cut");
  EXPECT_GT(unpacked.size(), 5000u);
  EXPECT_LT(unpacked.size(), contents.size());
  EXPECT_EQ(unpacked, contents.substr(0, unpacked.size()));
}

TEST_F(ViewerAssetsTest, EntriesThatWouldEscapeAreRefused) {
  const std::string stream = ZlibStream("owned");
  // Covers parent steps, absolute paths and a drive, with both kinds of slash, in the folder and
  // in the name. A name may not contain a separator at all: "sub/escape.txt" would stay inside the
  // destination and is refused too.
  const struct {
    std::string folder, name;
  } cases[] = {
      {"..", "escape.txt"},
      {"a\\..\\..", "escape.txt"},
      {"..\\..\\out", "escape.txt"},
      {"\\tmp", "escape.txt"},
      {"/tmp", "escape.txt"},
      {"C:\\", "escape.txt"},
      {"", ".."},
      {"", "..\\escape.txt"},
      {"", "../escape.txt"},
      {"", "sub/escape.txt"},
      {"a/../..", "escape.txt"},
      {"", "/escape.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.name);
    WriteBytes(archivePath(),
               RawEntry(c.folder, c.name, 5, static_cast<int32_t>(stream.size()), stream));
    EXPECT_THROW(test::UnpackIntoFolder(archivePath(), destination()), std::runtime_error);
    // These are the folders two levels and one level above the destination; "a\\..\\.." for
    // example would lead to "out".
    EXPECT_FALSE(fs::exists(temp.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(temp.path() / "out" / "escape.txt"));
  }
}

TEST_F(ViewerAssetsTest, DamagedArchivesFailNamingTheArchive) {
  const std::string good = PackViewerEntry("", "ok.txt", "fine");
  const std::string stream = ZlibStream("payload");
  std::string corrupt = stream;
  corrupt[stream.size() / 2] ^= 0x55;
  // The last byte belongs to the checksum that closes a zlib stream, so the data itself still
  // inflates and only the final comparison fails.
  std::string badChecksum = stream;
  badChecksum.back() ^= 0x01;
  // The first case promises a five-byte folder and gives two bytes. Its literal is split because
  // "\x05ab" would be read as one long hex escape. The second keeps 6 of 11 header bytes, ending
  // inside the unpacked size.
  const struct {
    const char* what;
    std::string archive;
  } cases[] = {
      {"header cut in the folder path", good + std::string("\x05"
                                                           "ab",
                                                           3)},
      {"header cut in the sizes", good + RawEntry("", "x", 7, 9, "").substr(0, 6)},
      {"packed size past the end",
       good + RawEntry("", "x", 7, static_cast<int32_t>(stream.size() + 1), stream)},
      {"packed size zero", good + RawEntry("", "x", 0, 0, "")},
      {"packed size negative", good + RawEntry("", "x", 0, -4, stream)},
      {"corrupt zlib data",
       good + RawEntry("", "x", 7, static_cast<int32_t>(corrupt.size()), corrupt)},
      {"checksum mismatch",
       good + RawEntry("", "x", 7, static_cast<int32_t>(badChecksum.size()), badChecksum)},
      {"not zlib at all", good + RawEntry("", "x", 7, 4, "abcd")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(archivePath(), c.archive);
    try {
      test::UnpackIntoFolder(archivePath(), destination());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      // Either path will do here: the archive's, or that of the file being unpacked from the bad
      // entry.
      EXPECT_THAT(error.what(), ::testing::AnyOf(::testing::HasSubstr(archivePath().string()),
                                                 ::testing::HasSubstr(destination() + "x")));
    }
    // Files unpacked before the failure stay.
    EXPECT_EQ(ReadBytes(destination() + "ok.txt"), "fine");
  }
}

// Every failure names the archive, the entry when there is one, and the system's reason
// when it is the system's.
TEST_F(ViewerAssetsTest, FailuresCarryTheArchiveAndTheReason) {
  const std::string good = PackViewerEntry("", "ok.txt", "fine");
  std::string badChecksum = ZlibStream("payload");
  badChecksum.back() ^= 0x01;
  const std::string archive = archivePath().string();
  // The error is the system's code where a system call failed, and 0 where the archive's own
  // contents are at fault.
  const struct {
    const char* what;
    std::function<void()> make;
    std::string text;
    int error;
  } cases[] = {
      {"archive missing", [] {},
       "Cannot open viewer archive \"" + archive +
           "\". It is missing: the program's installation is incomplete.",
       ENOENT},
      {"a folder in its place", [&] { fs::create_directories(archivePath()); },
       "Cannot read viewer archive \"" + archive + "\". " + std::strerror(EISDIR), EISDIR},
      {"header cut short",
       [&] {
         WriteBytes(archivePath(), good +
                                       "\x05"
                                       "ab");
       },
       "Cannot read viewer archive \"" + archive + "\". It ends inside an entry header.", 0},
      {"packed size zero", [&] { WriteBytes(archivePath(), good + RawEntry("", "x", 0, 0, "")); },
       "Cannot read viewer archive \"" + archive +
           "\" (entry \"x\"). Its packed size is 0 bytes, 0 bytes are left.",
       0},
      {"checksum mismatch",
       [&] {
         WriteBytes(
             archivePath(),
             good + RawEntry("", "x", 7, static_cast<int32_t>(badChecksum.size()), badChecksum));
       },
       "Cannot read viewer archive \"" + archive +
           "\" (entry \"x\"). Its packed data is corrupt: incorrect data check",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before each case is made: one case leaves a folder at this path, where the next
    // has to write a file.
    fs::remove_all(archivePath());
    c.make();
    try {
      test::UnpackIntoFolder(archivePath(), destination());
      ADD_FAILURE() << "no error";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.what(), c.text);
      EXPECT_EQ(failure.Path(), archive);
      EXPECT_EQ(failure.Error(), c.error);
    }
  }
  // A name of 256 bytes is one more than its length byte can hold, so the packer has to refuse it;
  // the failure carries the entry's name as its path.
  try {
    PackViewerEntry("js", std::string(256, 'n'), "x");
    ADD_FAILURE() << "no error";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Path(), std::string(256, 'n'));
    EXPECT_THAT(failure.what(), ::testing::HasSubstr("(in the folder \"js\")"));
  }
}

TEST_F(ViewerAssetsTest, FilesThatCannotBeCreatedFail) {
  fs::create_directories(destination() + "taken");
  const std::string stream = ZlibStream("z");
  // With an empty name the target is the destination folder itself, and "taken" is a folder
  // already, so neither can be opened as a file.
  for (const std::string name : {"", "taken"}) {
    WriteBytes(archivePath(), RawEntry("", name, 1, static_cast<int32_t>(stream.size()), stream));
    EXPECT_THROW(test::UnpackIntoFolder(archivePath(), destination()), std::runtime_error);
  }
}

TEST_F(ViewerAssetsTest, MissingArchiveNamesItsPath) {
  try {
    test::UnpackIntoFolder(ExecutableFolder() + "no-such-archive.z", destination());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr(ExecutableFolder() + "no-such-archive.z"));
  }
  // A missing archive is noticed before the destination folder is created.
  EXPECT_FALSE(fs::exists(destination()));
}

}  // namespace
}  // namespace ardentile
