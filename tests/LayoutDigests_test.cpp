// Every byte the four window layouts write, pinned: a table of jobs (shapes, tile sizes,
// filters, qualities) whose output folders must hash to the values recorded here. Files the
// job copies unchanged from a viewer asset archive are checked against that archive instead,
// so the pages may evolve without touching this table; everything else the job writes (tiles,
// descriptors, filled-in pages, viewer data) is in the digest.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "engine/RunJob.h"
#include "layouts/JobFiles.h"
#include "layouts/ViewerAssets.h"
#include "source/InputCheck.h"
#include "tests/AssetFolder.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

// 64-bit FNV-1a: enough to notice any change, and needs no library.
class TFnv64 {
 public:
  void Add(const std::string& bytes) {
    for (const char c : bytes) {
      hash_ ^= static_cast<uint8_t>(c);
      hash_ *= 0x100000001b3ULL;
    }
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

struct TDigestCase {
  const char* Shape;
  uint32_t Width;
  uint32_t Height;
  int Channels;
  const char* TileSize;
  int Filter;
  int Quality;
  TViewerLayout Layout;
  uint64_t Digest;
  std::size_t Files;  // files in the digest (archive copies not counted)
};

const char* LayoutName(TViewerLayout layout) {
  switch (layout) {
    case TViewerLayout::PanoJS:
      return "PanoJS";
    case TViewerLayout::Zoomify:
      return "Zoomify";
    case TViewerLayout::DeepZoom:
      return "DeepZoom";
    case TViewerLayout::None:
      return "None";
  }
  return "?";
}

const char* ArchiveOf(TViewerLayout layout) {
  switch (layout) {
    case TViewerLayout::PanoJS:
      return "panojs.z";
    case TViewerLayout::Zoomify:
      return "openzoom.z";
    case TViewerLayout::DeepZoom:
      return "deepzoom.z";
    case TViewerLayout::None:
      return nullptr;
  }
  return nullptr;
}

constexpr auto P = TViewerLayout::PanoJS;
constexpr auto Z = TViewerLayout::Zoomify;
constexpr auto D = TViewerLayout::DeepZoom;
constexpr auto N = TViewerLayout::None;

// clang-format off
const TDigestCase kCases[] = {
  // shape      W     H   ch  tile   filter q    layout digest                  files
  {"wide",   1300,  300, 3, "256",  3,  90, P, 0x312476c6122da781ULL, 19},
  {"wide",   1300,  300, 3, "256",  3,  90, Z, 0xf3b775587579de6aULL, 20},
  {"wide",   1300,  300, 3, "256",  3,  90, D, 0x4b1e73a9d7aa7c3cULL, 29},
  {"wide",   1300,  300, 3, "256",  3,  90, N, 0x9bdb65f379f2221aULL, 12},
  {"tall",    150, 1000, 4, "128",  1,  75, P, 0xfeb1db09f74d7d3bULL, 24},
  {"tall",    150, 1000, 4, "128",  1,  75, Z, 0xc40f618c421c705bULL, 10},
  {"tall",    150, 1000, 4, "128",  1,  75, D, 0xce2841aaaafcc267ULL, 18},
  {"tall",    150, 1000, 4, "128",  1,  75, N, 0x1bd0950410bea9f4ULL, 16},
  {"513",     513,  513, 3, "256",  2, 100, P, 0xdf67c07946452c74ULL, 14},
  {"513",     513,  513, 3, "256",  2, 100, Z, 0x47aee5c8a9ccfe3cULL, 15},
  {"513",     513,  513, 3, "256",  2, 100, D, 0x41d583cd0642bce4ULL, 25},
  {"513",     513,  513, 3, "256",  2, 100, N, 0x438590ece19dd1baULL, 9},
  {"1x1",       1,    1, 3, "256",  3,  90, P, 0x59a7d253b2a3ff31ULL, 2},
  {"1x1",       1,    1, 3, "256",  3,  90, Z, 0x5867fb31f42f5e31ULL, 3},
  {"1x1",       1,    1, 3, "256",  3,  90, D, 0x60e214fe93ec68ccULL, 4},
  {"1x1",       1,    1, 3, "256",  3,  90, N, 0x32769dfc7c8733ecULL, 1},
  {"sliver",    3,  700, 3, "512",  0,  50, P, 0x1e156628905c1f3fULL, 11},
  {"sliver",    3,  700, 3, "512",  0,  50, Z, 0xfd608fd6ab33c434ULL, 14},
  {"sliver",    3,  700, 3, "512",  0,  50, D, 0x99b5835b2bca71ddULL, 17},
  {"sliver",    3,  700, 3, "512",  0,  50, N, 0x7db3899e17cbb342ULL, 2},
  {"big",    1100,  1030, 3, "1024", 3,  95, P, 0x64820591d8840447ULL, 6},
  {"big",    1100,  1030, 3, "1024", 0,  95, D, 0xb3d0c73f1587619cULL, 50},
};
// clang-format on

void PrintTo(const TDigestCase& c, std::ostream* out) {
  *out << c.Shape << " " << c.Width << "x" << c.Height << " " << LayoutName(c.Layout);
}

class LayoutDigests : public ::testing::TestWithParam<TDigestCase> {};

TEST_P(LayoutDigests, EveryFileWrittenIsAsRecorded) {
  const TDigestCase& c = GetParam();
  test::TempDir dir;
  const fs::path image = dir.path() / "photo.tif";
  test::WriteTestTiff(image, c.Width, c.Height, c.Channels);
  fs::create_directories(dir.path() / "out");

  test::FakeHost host;
  TVorel vorel;
  TJobSettings settings = test::TileJob(image, (dir.path() / "out").string() + "/", c.Layout,
                                        static_cast<uint32_t>(std::stoul(c.TileSize)));
  settings.Threads = 2;
  settings.Filter = c.Filter;
  settings.Quality = c.Quality;
  ASSERT_TRUE(CheckInputFile(vorel, image.string(), host, host));
  ASSERT_EQ(RunJob(settings, vorel, host, {}).Outcome, TJobOutcome::Completed)
      << host.statuses.back();

  std::map<std::string, std::string> archived;
  if (const char* archive = ArchiveOf(c.Layout)) {
    test::UnpackIntoFolder(fs::path(ARDENTILE_BINARY_DIR) / archive,
                           (dir.path() / "assets").string() + "/");
    archived = test::FilesUnder(dir.path() / "assets");
    ASSERT_FALSE(archived.empty());
  }
  const auto written = test::FilesUnder(dir.path() / "out");
  // Every archive file is in the output: as it is in the archive, or filled in by the job.
  for (const auto& [path, bytes] : archived) EXPECT_EQ(written.count(path), 1u) << path;

  TFnv64 digest;
  std::size_t files = 0;
  std::string listing;
  for (const auto& [path, bytes] : written) {
    // The job's own record of what it wrote is bookkeeping, not part of the layout.
    if (path == kJobRecordName) continue;
    const auto copy = archived.find(path);
    if (copy != archived.end() && copy->second == bytes) continue;
    TFnv64 one;
    one.Add(bytes);
    char line[64];
    std::snprintf(line, sizeof line, " %016" PRIx64 " %8zu ", one.Value(), bytes.size());
    listing.append(line).append(path).push_back('\n');
    digest.Add(path);
    digest.Add(std::string(1, '\0'));
    digest.Add(std::to_string(bytes.size()));
    digest.Add(std::string(1, '\0'));
    digest.Add(bytes);
    ++files;
  }
  char actual[80];
  std::snprintf(actual, sizeof actual, "0x%016" PRIx64 "ULL, %zu", digest.Value(), files);
  EXPECT_TRUE(files == c.Files && digest.Value() == c.Digest) << "got " << actual << "\n"
                                                              << listing;
}

std::string CaseName(const ::testing::TestParamInfo<TDigestCase>& info) {
  const TDigestCase& c = info.param;
  std::string name = std::to_string(info.index);
  name.append("_").append(c.Shape).append("_").append(LayoutName(c.Layout));
  name.append("_t").append(c.TileSize).append("_f").append(std::to_string(c.Filter));
  return name;
}

INSTANTIATE_TEST_SUITE_P(Jobs, LayoutDigests, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace ardentile
