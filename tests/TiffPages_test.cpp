// Which directory of a TIFF holds the page asked for: pages, the reductions that follow a
// page, and sub-IFDs, written here with libtiff.
#include "source/TiffPages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "source/TiffFile.h"
#include "source/VorelManager.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

struct TDirectory {
  uint32_t width, height;
  uint32_t type = 0;     // NewSubfileType
  uint16_t subIfds = 0;  // the directories after it that are its sub-IFDs
};

void WriteDirectories(const fs::path& path, const std::vector<TDirectory>& directories) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const TDirectory& d : directories) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, d.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, d.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, d.type);
    std::vector<uint64_t> offsets(d.subIfds, 0);
    if (d.subIfds > 0) TIFFSetField(tiff, TIFFTAG_SUBIFD, d.subIfds, offsets.data());
    std::vector<uint8_t> row(d.width, 0x40);
    for (uint32_t y = 0; y < d.height; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

uint32_t Width(TIFF* tiff) {
  uint32_t width = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  return width;
}

TEST(TiffPages, ReductionsBelongToTheirPageAndTheLargestSubIfdIsThePicture) {
  InstallTiffHandlers();
  test::TempDir dir;
  const fs::path path = dir.path() / "pages.tif";
  WriteDirectories(path, {
                             {8, 4, FILETYPE_REDUCEDIMAGE, 2},  // a preview, its picture below
                             {40, 20, 0},                       // its sub-IFDs
                             {20, 10, FILETYPE_REDUCEDIMAGE},
                             {30, 10, FILETYPE_PAGE},         // page 2
                             {15, 5, FILETYPE_REDUCEDIMAGE},  // its reduction
                             {7, 5, FILETYPE_MASK},           // and its mask
                             {12, 6, FILETYPE_PAGE, 1},       // page 3: larger than its sub-IFD
                             {6, 3, FILETYPE_REDUCEDIMAGE},
                         });
  const struct {
    uint32_t page;
    uint32_t width;  // of the directory chosen; 0 for a refusal
  } cases[] = {{1, 40}, {2, 30}, {3, 12}, {4, 0}};
  for (const auto& c : cases) {
    TiffPtr tiff = OpenTiff(path.string());
    ASSERT_TRUE(tiff);
    std::string why;
    const auto page = FindTiffPage(tiff.get(), c.page, why);
    if (c.width == 0) {
      EXPECT_FALSE(page);
      EXPECT_EQ(why, "it has 3 pages, no page 4");
      continue;
    }
    ASSERT_TRUE(page) << why;
    EXPECT_EQ(page->Pages, 3u);
    EXPECT_EQ(Width(tiff.get()), c.width) << "page " << c.page;
    // The directory found is the one OpenTiff opens again.
    TiffPtr again = OpenTiff(path.string(), page->Directory);
    ASSERT_TRUE(again);
    EXPECT_EQ(Width(again.get()), c.width) << "page " << c.page;
  }
}

TEST(TiffPages, AFirstPageThatIsThePictureIsTheFirstDirectory) {
  InstallTiffHandlers();
  test::TempDir dir;
  const fs::path path = dir.path() / "pyramid.tif";
  // A pyramid as libvips writes it: the reductions follow, marked as such.
  WriteDirectories(path,
                   {{64, 32, 0}, {32, 16, FILETYPE_REDUCEDIMAGE}, {16, 8, FILETYPE_REDUCEDIMAGE}});
  TiffPtr tiff = OpenTiff(path.string());
  std::string why;
  const auto page = FindTiffPage(tiff.get(), 1, why);
  ASSERT_TRUE(page) << why;
  EXPECT_EQ(page->Pages, 1u);
  EXPECT_EQ(page->Directory, 0u);
  EXPECT_EQ(Width(tiff.get()), 64u);
}

}  // namespace
}  // namespace ardentile
