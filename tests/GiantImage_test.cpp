// Images at the window's limit of 1,000,000 pixels a side, as sparse raw files: a few lines
// a million pixels wide (7,813 strip files at once with tiles of 128) and a narrow strip a
// million lines high. Memory and time are measured by tools/giant.sh.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/RunJob.h"
#include "layouts/PanoJSLayout.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// Keeps the last status only: a million lines would otherwise leave a million texts.
class TLeanHost : public test::FakeHost {
 public:
  void ShowStatus(const std::string& text) override { last = text; }
  std::string last;
};

// Tiles on disk by PanoJS level, counted from their names.
std::map<int, int> TilesByLevel(const fs::path& folder, const std::string& stem) {
  std::map<int, int> levels;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".jpg" || name.rfind(stem + "_", 0) != 0) continue;
    ++levels[std::stoi(name.substr(stem.size() + 1, 5))];
  }
  return levels;
}

struct TGiant {
  const char* name;
  uint32_t width;
  uint32_t height;
  uint16_t levels;
  uint32_t openFileLimit;  // 0: as the system allows
  TViewerLayout layout;
};

void PrintTo(const TGiant& giant, std::ostream* out) {
  *out << giant.name;
}

class GiantImageTest : public ::testing::TestWithParam<TGiant> {};

TEST_P(GiantImageTest, CompletesWithTheWholeGrid) {
  const TGiant& giant = GetParam();
  test::TempDir dir;
  TLeanHost host;
  TVorel vorel;
  const fs::path input = dir.path() / "giant.raw";
  {  // All zero and sparse: a few kilobytes on disk whatever its size.
    test::WriteBytes(input, "");
    fs::resize_file(input, static_cast<uintmax_t>(giant.width) * giant.height * 3);
  }
  host.rawAnswer =
      TRawAnswer{static_cast<int32_t>(giant.width), static_cast<int32_t>(giant.height), true};
  ASSERT_TRUE(CheckInputFile(vorel, input.string(), host, host));

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (giant.openFileLimit != 0) {
    const rlimit low{giant.openFileLimit, giant.openFileLimit};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) GTEST_SKIP() << "cannot lower the open-file limit";
  }
  const TJobResult result =
      RunJob(test::TileJob(input, dir.folder(), giant.layout, 128), vorel, host, {});
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(result.Outcome, TJobOutcome::Completed) << host.last;
  EXPECT_TRUE(host.messages.empty()) << host.messages.front();
  const uint32_t tileWidth = std::min<uint32_t>(128, giant.width);
  const uint32_t tileHeight = std::min<uint32_t>(128, giant.height);
  // The grid of the tiles the job cut, and its levels: the last bar stands for the tenth
  // halving on.
  EXPECT_EQ(host.bars[0].Maximum, int64_t{(giant.width + tileWidth - 1) / tileWidth} *
                                      ((giant.height + tileHeight - 1) / tileHeight));
  EXPECT_EQ(host.bars[kLevelBarCount - 1].LastLevel, giant.levels);

  // Every level holds its whole grid: full resolution, then halved, rounding up.
  const auto levels = TilesByLevel(dir.path() / "img", "giant");
  uint32_t columns = (giant.width + tileWidth - 1) / tileWidth;
  uint32_t rows = (giant.height + tileHeight - 1) / tileHeight;
  const int built = giant.layout == TViewerLayout::None ? 0 : giant.levels;
  ASSERT_EQ(levels.size(), static_cast<std::size_t>(built + 1));
  for (int level = 0; level <= built; ++level) {
    EXPECT_EQ(levels.at(level), static_cast<int>(columns * rows)) << "level " << level;
    columns = (columns + 1) / 2;
    rows = (rows + 1) / 2;
  }
  // The last tile of full resolution is cropped to the image.
  const uint32_t lastColumn = (giant.width - 1) / tileWidth;
  const uint32_t lastRow = (giant.height - 1) / tileHeight;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const std::string last =
      PanoJSTileName((dir.path() / "img" / "giant_").string(), 0, static_cast<int32_t>(lastColumn),
                     static_cast<int32_t>(lastRow));
  ASSERT_TRUE(test::DecodeJpeg(last + ".jpg", width, height, rgb)) << last;
  EXPECT_EQ(width, static_cast<int>(giant.width - lastColumn * tileWidth));
  EXPECT_EQ(height, static_cast<int>(giant.height - lastRow * tileHeight));
  EXPECT_LE(rgb[0], 2);  // the sparse file reads as black
}

const TGiant kGiants[] = {
    {"MillionWide", 1000000, 3, 13, 0, TViewerLayout::PanoJS},
    {"MillionWideUnderALowOpenFileLimit", 1000000, 3, 13, 256, TViewerLayout::None},
    {"MillionHigh", 8, 1000000, 17, 0, TViewerLayout::PanoJS},
};

INSTANTIATE_TEST_SUITE_P(Giants, GiantImageTest, ::testing::ValuesIn(kGiants),
                         [](const ::testing::TestParamInfo<TGiant>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace ardentile
