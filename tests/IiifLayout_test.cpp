#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "engine/RunJob.h"
#include "layouts/Layout.h"
#include "raster/TileFormat.h"
#include "source/InputCheck.h"
#include "tests/PyramidTestSupport.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

using Paths = std::vector<std::string>;

TPyramidPlan PlanFor(uint32_t width, uint32_t height, int version, const char* format = "jpeg",
                     const char* id = "") {
  TJobSettings settings;
  if (version != 3) settings.LayoutValues["iiif-version"] = std::to_string(version);
  settings.Format = format;
  if (*id != '\0') settings.LayoutValues["iiif-id"] = id;
  return FindPixelLayout("iiif")->Plan(width, height, settings);
}

Paths PathsOf(const TPyramidPlan& plan, std::size_t level, uint32_t column, uint32_t row) {
  return FindPixelLayout("iiif")->TilePaths(plan, plan.Levels[level], column, row);
}

// The requests a viewer builds: regions in full-resolution pixels, the size of the tile at its
// level, `full` once a level fits inside one tile, and the forms the common clients ask for.
TEST(IiifLayout, TileFilesAreTheRequestsAViewerMakes) {
  const TPyramidPlan v3 = PlanFor(1000, 800, 3);
  EXPECT_EQ(PathsOf(v3, 0, 1, 0), Paths{"512,0,488,512/488,512/0/default.jpg"});
  EXPECT_EQ(PathsOf(v3, 0, 0, 1), Paths{"0,512,512,288/512,288/0/default.jpg"});
  // A level of one tile: the canonical whole region, and the pixels Leaflet-IIIF names it by.
  EXPECT_EQ(PathsOf(v3, 1, 0, 0),
            (Paths{"full/500,400/0/default.jpg", "0,0,1000,800/500,400/0/default.jpg"}));
  EXPECT_EQ(PathsOf(v3, 10, 0, 0),
            (Paths{"full/1,1/0/default.jpg", "0,0,1000,800/1,1/0/default.jpg"}));
  // 2.1: `full` is the canonical size of an unscaled tile, `w,` what most clients ask.
  const TPyramidPlan v2 = PlanFor(1000, 800, 2);
  EXPECT_EQ(PathsOf(v2, 0, 1, 1),
            (Paths{"512,512,488,288/full/0/default.jpg", "512,512,488,288/488,/0/default.jpg"}));
  EXPECT_EQ(PathsOf(v2, 1, 0, 0),
            (Paths{"full/500,/0/default.jpg", "0,0,1000,800/500,/0/default.jpg"}));

  // Scale 4 of 3000 wide: each tile covers 2048 full-resolution pixels.
  const TPyramidPlan wide = PlanFor(3000, 600, 3);
  EXPECT_EQ(PathsOf(wide, 2, 1, 0), Paths{"2048,0,952,600/238,150/0/default.jpg"});

  // An image of one tile: the whole-image request, the listed size, the explicit region.
  EXPECT_EQ(PathsOf(PlanFor(300, 200, 3), 0, 0, 0),
            (Paths{"full/max/0/default.jpg", "full/300,200/0/default.jpg",
                   "0,0,300,200/300,200/0/default.jpg"}));
  EXPECT_EQ(PathsOf(PlanFor(512, 512, 2), 0, 0, 0),
            (Paths{"full/full/0/default.jpg", "full/512,/0/default.jpg",
                   "0,0,512,512/512,/0/default.jpg"}));
  // One tile wide, 2.1: OpenSeadragon asks `full`, OpenLayers and Leaflet-IIIF `w,`.
  EXPECT_EQ(PathsOf(PlanFor(300, 5000, 2), 0, 0, 8),
            (Paths{"0,4096,300,512/full/0/default.jpg", "0,4096,300,512/300,/0/default.jpg"}));
}

// The whole image is one more picture when it spans several tiles: at full size while it is
// small enough, else at the largest level within the area info.json declares.
TEST(IiifLayout, WholeImagePictureWithinTheDeclaredArea) {
  const TPixelLayout& layout = *FindPixelLayout("iiif");
  struct TCase {
    uint32_t Width, Height;
    int Version;
    std::optional<uint32_t> WholeLevel;
    Paths Expected;
  };
  const TCase cases[] = {
      {300, 200, 3, std::nullopt, {}},  // one tile already answers it
      {1000, 800, 3, 0, {"full/max/0/default.jpg"}},
      {1000, 800, 2, 0, {"full/full/0/default.jpg"}},
      {3000, 2000, 3, 1, {"full/max/0/default.jpg"}},
      // 2.1 answers `max` within its limits, and `full` only where the image is within them.
      {3000, 2000, 2, 1, {"full/max/0/default.jpg"}},
      // The area holds any aspect ratio, and four tiles at least.
      {300, 50000, 3, 1, {"full/max/0/default.jpg"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    const TPyramidPlan plan = PlanFor(c.Width, c.Height, c.Version);
    EXPECT_EQ(plan.WholeLevel, c.WholeLevel);
    EXPECT_EQ(layout.WholePaths(plan), c.Expected);
  }
}

TEST(IiifLayout, InfoJsonForBothVersions) {
  const TPixelLayout& layout = *FindPixelLayout("iiif");
  test::TMemorySink v3;
  layout.Finish(PlanFor(1000, 800, 3, "jpeg", "https://example.org/iiif/photo"), v3);
  EXPECT_EQ(nlohmann::json::parse(v3.Files.at("info.json")), nlohmann::json::parse(R"({
    "@context": "http://iiif.io/api/image/3/context.json",
    "id": "https://example.org/iiif/photo", "type": "ImageService3",
    "protocol": "http://iiif.io/api/image", "profile": "level0",
    "width": 1000, "height": 800,
    "tiles": [{"width": 512, "height": 512,
               "scaleFactors": [1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024]}],
    "sizes": [{"width": 1, "height": 1}, {"width": 2, "height": 2}, {"width": 4, "height": 4},
              {"width": 8, "height": 7}, {"width": 16, "height": 13},
              {"width": 32, "height": 25}, {"width": 63, "height": 50},
              {"width": 125, "height": 100}, {"width": 250, "height": 200},
              {"width": 500, "height": 400}]})"));
  const auto data = test::ParseDataScript(v3.Files.at("ardentile-data.js"));
  EXPECT_EQ(data["layout"], "iiif");
  EXPECT_EQ(data["info"], nlohmann::json::parse(v3.Files.at("info.json")));

  test::TMemorySink v2;
  layout.Finish(PlanFor(300, 200, 2, "png"), v2);
  EXPECT_EQ(nlohmann::json::parse(v2.Files.at("info.json")), nlohmann::json::parse(R"({
    "@context": "http://iiif.io/api/image/2/context.json", "@id": ".",
    "protocol": "http://iiif.io/api/image",
    "profile": ["http://iiif.io/api/image/2/level0.json",
                {"formats": ["png"], "qualities": ["default"]}],
    "width": 300, "height": 200,
    "tiles": [{"width": 512, "height": 512, "scaleFactors": [1, 2, 4, 8, 16, 32, 64, 128, 256, 512]}],
    "preferredFormats": ["png"],
    "sizes": [{"width": 1, "height": 1}, {"width": 2, "height": 1}, {"width": 3, "height": 2},
              {"width": 5, "height": 4}, {"width": 10, "height": 7}, {"width": 19, "height": 13},
              {"width": 38, "height": 25}, {"width": 75, "height": 50},
              {"width": 150, "height": 100}, {"width": 300, "height": 200}]})"));
}

// Beyond the area the whole image is answered at a level: 3.0 declares it at the top, 2.1 in
// its profile.
TEST(IiifLayout, InfoJsonDeclaresTheAreaOfALargeImage) {
  const TPixelLayout& layout = *FindPixelLayout("iiif");
  for (const int version : {3, 2}) {
    test::TMemorySink sink;
    layout.Finish(PlanFor(3000, 2000, version), sink);
    const auto info = nlohmann::json::parse(sink.Files.at("info.json"));
    const auto& limits = version == 3 ? info : info["profile"][1];
    EXPECT_EQ(limits["maxArea"], 1500 * 1000) << version;
  }
  test::TMemorySink small;
  layout.Finish(PlanFor(2000, 2000, 3), small);
  EXPECT_FALSE(nlohmann::json::parse(small.Files.at("info.json")).contains("maxArea"));
}

// A thin image's area fits long before its side does: the whole-image picture is the largest
// level the tile format writes as one picture, and info.json declares that side too, so that
// a viewer's `max` is that level.
TEST(IiifLayout, AThinImagesWholePictureIsOneItsFormatWrites) {
  const TPixelLayout& layout = *FindPixelLayout("iiif");
  for (const TTileFormat* format : TileFormats())
    for (const int version : {3, 2}) {
      SCOPED_TRACE(std::string(format->Name()) + " " + std::to_string(version));
      const TPyramidPlan plan = PlanFor(100000, 3, version, std::string(format->Name()).c_str());
      const uint32_t index = plan.WholeLevel.value_or(0);
      const TLevelPlan& level = plan.Levels[index];
      EXPECT_LE(level.Width, format->LargestSide());
      EXPECT_TRUE(index == 0 || plan.Levels[index - 1].Width > format->LargestSide());
      test::TMemorySink sink;
      layout.Finish(plan, sink);
      const auto info = nlohmann::json::parse(sink.Files.at("info.json"));
      const auto& limits = version == 3 ? info : info["profile"][1];
      if (index == 0) {
        EXPECT_FALSE(limits.contains("maxWidth"));
        continue;
      }
      EXPECT_EQ(limits["maxWidth"], level.Width);
      EXPECT_EQ(limits["maxHeight"], level.Width);
      EXPECT_EQ(limits["maxArea"], uint64_t{level.Width} * level.Height);
    }
  // The picture itself, by the format's own library.
  const TPyramidPlan plan = PlanFor(100000, 3, 3);
  const TLevelPlan& level = plan.Levels[plan.WholeLevel.value_or(0)];
  const std::vector<uint8_t> pixels(std::size_t{level.Width} * level.Height * 3, 128);
  EXPECT_FALSE(
      FindTileFormat("jpeg")
          ->Encode({pixels.data(), level.Width, level.Height, std::size_t{level.Width} * 3, 3}, {})
          .empty());
}

// With an id, a Presentation 3.0 manifest: one canvas of the image's size painted by the
// whole image, with the image service of the version; without one, none.
TEST(IiifLayout, ManifestAroundTheImageService) {
  const TPixelLayout& layout = *FindPixelLayout("iiif");
  for (const int version : {3, 2}) {
    SCOPED_TRACE(version);
    TPyramidPlan plan = PlanFor(3000, 2000, version, "png", "https://example.org/iiif/photo");
    plan.ImageName = "photo \"one\"";
    test::TMemorySink sink;
    layout.Finish(plan, sink);
    const auto manifest = nlohmann::json::parse(sink.Files.at("manifest.json"));
    EXPECT_EQ(manifest["@context"], "http://iiif.io/api/presentation/3/context.json");
    EXPECT_EQ(manifest["type"], "Manifest");
    EXPECT_EQ(manifest["id"], "https://example.org/iiif/photo/manifest.json");
    // Our page links to it, and names the image in its title.
    const auto data = test::ParseDataScript(sink.Files.at("ardentile-data.js"));
    EXPECT_EQ(data["manifest"], manifest["id"]);
    EXPECT_EQ(data["name"], "photo \"one\"");
    EXPECT_EQ(manifest["label"]["none"][0], "photo \"one\"");
    ASSERT_EQ(manifest["items"].size(), 1u);
    const auto& canvas = manifest["items"][0];
    EXPECT_EQ(canvas["type"], "Canvas");
    EXPECT_EQ(canvas["width"], 3000);
    EXPECT_EQ(canvas["height"], 2000);
    const auto& annotation = canvas["items"][0]["items"][0];
    EXPECT_EQ(annotation["motivation"], "painting");
    EXPECT_EQ(annotation["target"], canvas["id"]);
    const auto& body = annotation["body"];
    EXPECT_EQ(body["id"], "https://example.org/iiif/photo/full/max/0/default.png");
    EXPECT_EQ(body["format"], "image/png");
    EXPECT_EQ(body["width"], 1500);
    const auto& service = body["service"][0];
    if (version == 3) {
      EXPECT_EQ(service["id"], "https://example.org/iiif/photo");
      EXPECT_EQ(service["type"], "ImageService3");
      EXPECT_EQ(service["profile"], "level0");
    } else {
      EXPECT_EQ(service["@id"], "https://example.org/iiif/photo");
      EXPECT_EQ(service["@type"], "ImageService2");
      EXPECT_EQ(service["profile"], "http://iiif.io/api/image/2/level0.json");
    }
  }
  test::TMemorySink without;
  layout.Finish(PlanFor(300, 200, 3), without);
  EXPECT_EQ(without.Files.count("manifest.json"), 0u);
}

// Ramps across and down, so that a picture of the wrong place is plainly off at any scale.
test::Rgb Ramp(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const auto r = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
  const auto g = static_cast<uint8_t>(height > 1 ? y * 255 / (height - 1) : 0);
  return {r, g, static_cast<uint8_t>(255 - (r + g) / 2)};
}

// The source's mean over boxes of pixels, from sums over the rectangles from the origin.
class TSourceMeans {
 public:
  TSourceMeans(uint32_t width, uint32_t height)
      : width_(width), sums_((std::size_t{width} + 1) * (height + 1)) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const test::Rgb p = Ramp(x, y, width, height);
        const std::array<uint64_t, 3> v{p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c)
          Sum(x + 1, y + 1)[c] = v[c] + Sum(x, y + 1)[c] + Sum(x + 1, y)[c] - Sum(x, y)[c];
      }
  }
  double Mean(int c, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    const uint64_t total = Sum(x1, y1)[c] + Sum(x0, y0)[c] - Sum(x0, y1)[c] - Sum(x1, y0)[c];
    return static_cast<double>(total) / (static_cast<double>(x1 - x0) * (y1 - y0));
  }

 private:
  std::array<uint64_t, 3>& Sum(uint32_t x, uint32_t y) { return sums_[y * (width_ + 1) + x]; }
  const std::array<uint64_t, 3>& Sum(uint32_t x, uint32_t y) const {
    return sums_[y * (width_ + 1) + x];
  }
  uint32_t width_;
  std::vector<std::array<uint64_t, 3>> sums_;
};

struct TRequest {
  std::string Path;
  uint32_t X, Y, W, H;             // the region, in full-resolution pixels
  uint32_t Width = 0, Height = 0;  // the size; 0 where the file decides it (`max`)
};

// Every request the service must answer, worked out from its info.json alone: the whole image,
// each listed size, and each tile the tiles' scale factors imply, in the canonical form.
std::vector<TRequest> RequestsOf(const nlohmann::json& info) {
  const bool v3 = info["@context"] == "http://iiif.io/api/image/3/context.json";
  const uint32_t width = info["width"], height = info["height"];
  const auto limits = v3 ? info : info["profile"][1];
  const std::string quality = "/0/default.png";
  std::vector<TRequest> requests;
  const bool whole = v3 || limits.contains("maxArea");
  requests.push_back({std::string("full/") + (whole ? "max" : "full") + quality, 0, 0, width,
                      height, whole ? 0 : width, whole ? 0 : height});
  const auto size = [&](uint32_t w, uint32_t h, bool scaled) {
    if (!v3 && !scaled) return std::string("full");
    return std::to_string(w) + "," + (v3 ? std::to_string(h) : "");
  };
  for (const auto& listed : info["sizes"]) {
    const uint32_t w = listed["width"], h = listed["height"];
    requests.push_back({"full/" + size(w, h, w != width) + quality, 0, 0, width, height, w, h});
  }
  const uint32_t tile = info["tiles"][0]["width"];
  for (const uint32_t scale : info["tiles"][0]["scaleFactors"]) {
    const uint64_t step = uint64_t{tile} * scale;
    for (uint64_t y = 0; y < height; y += step)
      for (uint64_t x = 0; x < width; x += step) {
        const auto w = static_cast<uint32_t>(std::min<uint64_t>(step, width - x));
        const auto h = static_cast<uint32_t>(std::min<uint64_t>(step, height - y));
        const std::string region = w == width && h == height
                                       ? "full"
                                       : std::to_string(x) + "," + std::to_string(y) + "," +
                                             std::to_string(w) + "," + std::to_string(h);
        const uint32_t sw = (w + scale - 1) / scale, sh = (h + scale - 1) / scale;
        requests.push_back({region + "/" + size(sw, sh, scale > 1) + quality,
                            static_cast<uint32_t>(x), static_cast<uint32_t>(y), w, h, sw, sh});
      }
  }
  // 2.1 sizes by width alone: where levels of one width differ in height (a tall image's
  // smallest ones), the name is one picture of that width.
  std::map<std::string, int> uses;
  for (const TRequest& request : requests) ++uses[request.Path];
  for (TRequest& request : requests)
    if (!v3 && uses[request.Path] > 1) request.Height = 0;
  return requests;
}

// The picture a request answers with has its size, and each of its pixels the mean of the
// source under it, within what the levels' grids (each centred on the one above, so a little
// off an even share of the image) allow.
void ExpectAnswer(const std::filesystem::path& root, const TRequest& request,
                  const TSourceMeans& source, const nlohmann::json& info) {
  SCOPED_TRACE(request.Path);
  const std::string bytes = test::ReadBytes(root / request.Path);
  ASSERT_FALSE(bytes.empty());
  const TDecodedTile picture =
      FindTileFormat("png")->Decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (request.Width != 0) {
    EXPECT_EQ(picture.Width, request.Width);
    if (request.Height != 0) {
      EXPECT_EQ(picture.Height, request.Height);
    }
  } else {
    // `max`: the whole image within the declared area, its shape kept.
    const bool v3 = info["@context"] == "http://iiif.io/api/image/3/context.json";
    const auto& limits = v3 ? info : info["profile"][1];
    const uint64_t area = uint64_t{picture.Width} * picture.Height;
    if (limits.contains("maxArea"))
      EXPECT_LE(area, limits["maxArea"].get<uint64_t>());
    else
      EXPECT_EQ(area, uint64_t{request.W} * request.H);
    EXPECT_NEAR(double(picture.Width) / picture.Height, double(request.W) / request.H,
                2.0 * std::max(request.W, request.H) / std::min(request.W, request.H) /
                    std::min(picture.Width, picture.Height));
  }
  double error = 0;
  for (uint32_t j = 0; j < picture.Height; ++j)
    for (uint32_t i = 0; i < picture.Width; ++i) {
      const auto edge = [](uint32_t start, uint32_t length, uint32_t count, uint32_t k) {
        return start + static_cast<uint32_t>(uint64_t{length} * k / count);
      };
      const uint32_t x0 = edge(request.X, request.W, picture.Width, i);
      const uint32_t x1 = std::max(x0 + 1, edge(request.X, request.W, picture.Width, i + 1));
      const uint32_t y0 = edge(request.Y, request.H, picture.Height, j);
      const uint32_t y1 = std::max(y0 + 1, edge(request.Y, request.H, picture.Height, j + 1));
      for (int c = 0; c < 3; ++c)
        error += std::abs(picture.Rgba[(std::size_t{j} * picture.Width + i) * 4 + c] -
                          source.Mean(c, x0, y0, x1, y1));
    }
  EXPECT_LT(error / (3.0 * picture.Width * picture.Height),
            2.0 + 160.0 / std::min(picture.Width, picture.Height));
}

// Level 0 of both versions, on shapes that are wide, tall, one pixel, one tile and a little
// more, exactly one tile, uneven, and a few pixels wide (whose levels share a width): every
// request the service declares answers with the right picture.
TEST(IiifLayout, EveryDeclaredRequestAnswersWithItsPicture) {
  const std::pair<uint32_t, uint32_t> shapes[] = {{3000, 2000}, {300, 5000},  {1, 1},    {257, 257},
                                                  {512, 512},   {1537, 1029}, {1, 3000}, {3, 5000}};
  for (const auto& [width, height] : shapes) {
    const TSourceMeans source(width, height);
    for (const int version : {3, 2}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " version " +
                   std::to_string(version));
      test::TempDir dir;
      test::FakeHost host;
      TJobSettings settings;
      settings.Input = dir.path() / "shape.tif";
      settings.Output = dir.path() / "out";
      settings.Layout = "iiif";
      settings.Format = "png";
      const std::string id = "https://example.org/iiif/shape";
      settings.LayoutValues = {{"iiif-version", std::to_string(version)}, {"iiif-id", id}};
      test::WriteTestTiff(settings.Input, width, height, 3, false,
                          [&](uint32_t x, uint32_t y) { return Ramp(x, y, width, height); });
      TVorel vorel;
      ASSERT_TRUE(CheckInputFile(vorel, settings.Input.string(), host, host));
      settings.AssetFolder = dir.path();  // no viewer archives here
      ASSERT_EQ(RunJob(settings, vorel, host, {}).Outcome, TJobOutcome::Completed);

      const auto info = nlohmann::json::parse(test::ReadBytes(settings.Output / "info.json"));
      EXPECT_EQ(info["protocol"], "http://iiif.io/api/image");
      if (version == 3) {
        EXPECT_EQ(info["@context"], "http://iiif.io/api/image/3/context.json");
        EXPECT_EQ(info["id"], id);
        EXPECT_EQ(info["type"], "ImageService3");
        EXPECT_EQ(info["profile"], "level0");
      } else {
        EXPECT_EQ(info["@context"], "http://iiif.io/api/image/2/context.json");
        EXPECT_EQ(info["@id"], id);
        EXPECT_EQ(info["profile"][0], "http://iiif.io/api/image/2/level0.json");
      }
      for (const TRequest& request : RequestsOf(info))
        ExpectAnswer(settings.Output, request, source, info);
    }
  }
}

}  // namespace
}  // namespace ardentile
