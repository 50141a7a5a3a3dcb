/*
 * Checks the command-line side of layouts: the help text built from what each layout declares, and
 * the verdict on a requested tile size, quality or option. The real layouts are tested first with
 * their exact wording, then a made-up layout joins a short list to show that its declarations
 * alone produce its help and refusals. Request and Given build the inputs for CheckLayoutRequest,
 * while CheckOwnOption gets a name and a value directly. Both checks have three outcomes: accepted
 * silently, accepted with a note that something is ignored, or refused with a message.
 */
#include "cli/LayoutOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace ardentile {
namespace {

// A label of letters only, in capitals.
std::string CheckLabel(std::string& text) {
  // An empty result means accepted; other text is the reason, which the caller puts after the
  // option's name. The empty test is needed because all_of is true for an empty range.
  if (text.empty() || !std::all_of(text.begin(), text.end(), ::isalpha)) return "letters only";
  // Rewrites the caller's string, so "abc" comes back as "ABC". This runs after the check has
  // passed, so a refused text stays as it was typed.
  std::transform(text.begin(), text.end(), text.begin(), ::toupper);
  return {};
}

// A layout no code names: what the command line offers and checks of it comes from its
// limits alone. It is never planned or cut: its tiles are none.
class TFakeLayout final : public TPixelLayout {
 public:
  std::string_view Name() const override { return "fake"; }
  std::optional<TViewerLayout> Choice() const override { return std::nullopt; }
  std::string Advice(const TJobSettings&) const override { return {}; }
  std::vector<std::string> TilePaths(const TPyramidPlan&, const TLevelPlan&, uint32_t,
                                     uint32_t) const override {
    return {};
  }
  std::vector<std::string> WholePaths(const TPyramidPlan&) const override { return {}; }
  void TilesAt(const TPyramidPlan&, std::string_view, const TTileVisit&) const override {}
  void Finish(const TPyramidPlan&, TOutputSink&) const override {}
  TLayoutLimits Limits() const override {
    TLayoutLimits limits;
    // The list decides, not the range around it: 200 lies between the smallest and largest size
    // and is still refused.
    limits.TileSizes = {100, 300};
    limits.DefaultTileSize = 300;
    limits.MinTileSize = 100;
    limits.MaxTileSize = 300;
    // Unlike the real layouts at both ends, so the quality help has to spell out "from 20 to 95"
    // for this one.
    limits.MinQuality = 20;
    limits.MaxQuality = 95;
    // With Format alone declared, --chroma and --container are refused for this layout.
    limits.Options = OptionBits({TLayoutOption::Format});
    return limits;
  }
  // The first text appears in brackets after the name in the list of layouts, the second after
  // "fake: " in the descriptions.
  TLayoutHelp Help() const override { return {"fakes", "a made-up folder"}; }
  std::vector<TLayoutOwnOption> OwnOptions() const override {
    // Shares its name with an option of dzi but has other words and another default. The
    // description "not read" must not show up in the help, where dzi's stands for both.
    return {WordOption("depth", {"one", "onetile"}, "onetile", "not read"),
            WordOption("shade", {"light", "dark"}, "light", "how dark the fake is"),
            FlagOption("upside-down", "turns it over"),
            NumberOption("thickness", 1, 9, 3, "how thick it is"),
            TextOption("label", "TEXT", CheckLabel, "what is written on it")};
  }
  std::string AssetArchive() const override { return ""; }
  std::string PageName() const override { return ""; }

 protected:
  uint32_t LevelCount(uint32_t, uint32_t, uint32_t) const override { return 1; }
  int LevelNumber(uint32_t index, uint32_t) const override { return static_cast<int>(index); }
  bool Padded() const override { return false; }
};

// Lists and test tables hold this object's address, so it lives at namespace scope and outlasts
// them.
const TFakeLayout kFake;

// Two layouts of each origin and the fake: what is said of the fake holds whatever else the
// list of layouts holds.
TLayoutList WithFake() {
  // The order matters: the expected texts name layouts in list order, as in "dzi, xyz and fake".
  return {FindLayout("panojs"), FindLayout("none"), FindLayout("dzi"), FindLayout("xyz"), &kFake};
}

TEST(LayoutOptions, HelpOfTheLayoutsSaysWhatEachTakes) {
  EXPECT_EQ(
      LayoutHelp(Layouts(), "dzi"),
      "panojs, zoomify, deepzoom, none (the full-resolution tiles only), dzi (the "
      "default), iiif, xyz, google. dzi: a .dzi with its _files folder, which every Deep Zoom "
      "viewer reads; panojs: tile names only its own page reads; iiif: a static IIIF image "
      "(info.json); xyz: Z/X/Y tiles; google: Z/Y/X tiles, as vips writes them");
  // Layouts with the same sizes share one clause. For dzi, 254 plus one pixel of default overlap
  // on each side makes the 256 mentioned.
  EXPECT_EQ(TileSizeHelp(Layouts()),
            "panojs and none: 128, 256 (the default), 512 or 1024; zoomify, deepzoom and xyz: "
            "always 256; dzi: 16 to 4096 (default 254, 256 with the overlap); iiif: 16 to 4096 "
            "(default 512); google: 16 to 4096 (default 256)");
  EXPECT_EQ(QualityHelp(Layouts(), 90),
            "from 5 to 100 (default 90); from 1 for dzi, iiif, xyz and google");
  // The widest span over all layouts: the lowest minimum, 1 from dzi and others, and the highest
  // maximum, 100.
  EXPECT_EQ(QualityRange(Layouts()), std::make_pair(1, 100));
  EXPECT_EQ(OwnOptionHelp(Layouts(), "overlap"),
            "dzi only: pixels each tile reaches into its neighbours, 0 to 8 (default 1)");
  EXPECT_EQ(OwnOptionHelp(Layouts(), "iiif-version"),
            "iiif only: IIIF Image API version, 3 (the default, 3.0) or 2 (2.1)");
  // The result is a prefix for a help line, hence the trailing colon and space. It is empty when
  // every layout in the list takes the option, as with Container.
  EXPECT_EQ(OnlyFor(Layouts(), TLayoutOption::Chroma), "dzi, iiif, xyz and google only: ");
  EXPECT_EQ(OnlyFor(Layouts(), TLayoutOption::Container), "");
}

// No tile size means none was asked for, which differs from asking for 0. The names in given keep
// their leading dashes.
TLayoutRequest Request(std::optional<uint32_t> tileSize, int quality = 90,
                       std::vector<std::string> given = {}) {
  TLayoutRequest request;
  request.TileSize = tileSize;
  request.Quality = quality;
  request.Given = std::move(given);
  return request;
}

// Quality 90 is within the limits of every layout here and no size is asked for, so the outcome
// depends on the option names alone.
TLayoutRequest Given(std::vector<std::string> given) {
  return Request(std::nullopt, 90, std::move(given));
}

TEST(LayoutOptions, ARequestIsCheckedByTheChosenLayoutsLimits) {
  const struct {
    const char* layout;
    TLayoutRequest request;
    const char* refusal;
    std::vector<std::string> notes;
  } cases[] = {
      {"panojs", Request(1024), "", {}},
      {"panojs", Request(300), "--tile-size for panojs is 128, 256, 512 or 1024", {}},
      {"none", Request(0), "--tile-size for none is 128, 256, 512 or 1024", {}},
      {"zoomify",
       Request(512),
       "",
       {"--tile-size is ignored: zoomify tiles are always 256 pixels"}},
      {"deepzoom",
       Request(256),
       "",
       {"--tile-size is ignored: deepzoom tiles are always 256 pixels"}},
      {"xyz", Request(256), "", {}},
      {"xyz", Request(512), "--tile-size: xyz tiles are always 256 \u00d7 256 pixels", {}},
      {"dzi", Request(16), "", {}},
      // Asked for, 0 is a size like any other, not the default.
      {"dzi", Request(0), "--tile-size for dzi is 16 to 4096", {}},
      {"iiif", Request(4097), "--tile-size for iiif is 16 to 4096", {}},
      {"panojs", Request(std::nullopt, 4), "--quality for panojs is 5 to 100", {}},
      {"dzi", Request(std::nullopt, 1), "", {}},
      {"iiif", Given({"--format"}), "", {}},
      // The window's layouts leave aside what they do not take, and say so; a refusal says
      // nothing more.
      {"none",
       Given({"--format", "--container"}),
       "",
       {"--format is ignored: the none layout writes JPEG tiles (4:2:0) into a folder"}},
      {"zoomify", Request(512, 3), "--quality for zoomify is 5 to 100", {}},
  };
  for (const auto& c : cases) {
    // FindLayout gives a null pointer for an unknown name, so each row must use the exact name of
    // a layout.
    const TLayoutCheck check = CheckLayoutRequest(*FindLayout(c.layout), Layouts(), c.request);
    EXPECT_EQ(check.Refusal, c.refusal) << c.layout;
    EXPECT_EQ(check.Notes, c.notes) << c.layout;
  }
}

TEST(LayoutOptions, ANewLayoutIsOfferedAndCheckedByItsLimitsAlone) {
  const TLayoutList layouts = WithFake();
  // Searches for fragments, since the rest of the text belongs to the real layouts. The
  // punctuation around each fragment pins where the fake's part stands.
  EXPECT_NE(LayoutHelp(layouts, "dzi").find("xyz, fake (fakes). dzi: "), std::string::npos);
  EXPECT_NE(LayoutHelp(layouts, "dzi").find("; fake: a made-up folder"), std::string::npos);
  EXPECT_NE(TileSizeHelp(layouts).find("; fake: 100 or 300 (the default)"), std::string::npos);
  EXPECT_NE(QualityHelp(layouts, 90).find("; from 20 to 95 for fake"), std::string::npos);
  EXPECT_EQ(OnlyFor(layouts, TLayoutOption::Format), "dzi, xyz and fake only: ");
  // For the real layouts this prefix is empty; one layout that does not take the option is enough
  // to bring the names back.
  EXPECT_EQ(OnlyFor(layouts, TLayoutOption::Container), "panojs, none, dzi and xyz only: ");

  // The smallest size with the highest quality: both limits are inclusive, and 96 below is the
  // first quality refused.
  EXPECT_EQ(CheckLayoutRequest(kFake, layouts, Request(100, 95)).Refusal, "");
  EXPECT_EQ(CheckLayoutRequest(kFake, layouts, Request(200)).Refusal,
            "--tile-size for fake is 100 or 300");
  EXPECT_EQ(CheckLayoutRequest(kFake, layouts, Request(std::nullopt, 96)).Refusal,
            "--quality for fake is 20 to 95");
  EXPECT_EQ(CheckLayoutRequest(kFake, layouts, Given({"--format"})).Refusal, "");
  // The fake refuses an option it does not take, where none and the other window layouts would
  // ignore it with a note.
  EXPECT_EQ(CheckLayoutRequest(kFake, layouts, Given({"--chroma"})).Refusal,
            "--chroma is for --layout dzi or xyz");
  EXPECT_EQ(CheckLayoutRequest(kFake, layouts, Given({"--container"})).Refusal,
            "--container is for --layout panojs, none, dzi or xyz");
}

// Its own options are offered, described and checked from its declarations, beside those of
// the layouts that declare the same one.
TEST(LayoutOptions, ALayoutsOwnOptionsComeFromItsDeclarations) {
  const TLayoutList layouts = WithFake();
  std::vector<std::string> names;
  for (const TLayoutOwnOption& option : OwnOptionsOf(layouts)) names.push_back(option.Name);
  // Each name appears once, at its first declaration: depth keeps the place dzi gives it, ahead of
  // the fake's own shade.
  EXPECT_EQ(names, (std::vector<std::string>{"overlap", "depth", "zoom", "shade", "upside-down",
                                             "thickness", "label"}));
  EXPECT_EQ(OwnOptionHelp(layouts, "thickness"), "fake only: how thick it is, 1 to 9 (default 3)");
  EXPECT_EQ(OwnOptionHelp(layouts, "label"), "fake only: what is written on it");
  EXPECT_EQ(OwnOptionHelp(layouts, "shade"),
            "fake only: how dark the fake is, light (the default) or dark");
  EXPECT_EQ(OwnOptionHelp(layouts, "upside-down"), "fake only: turns it over");
  // The layouts take different words, so the values and defaults are listed per layout after the
  // shared description.
  EXPECT_EQ(OwnOptionHelp(layouts, "depth"),
            "dzi and fake only: how far down the levels go: to one pixel, to one tile, or the "
            "full resolution alone; dzi: onepixel (the default), onetile or one; fake: one or "
            "onetile (the default)");
  const struct {
    // A pointer rather than a name, because the fake is not among the layouts FindLayout searches.
    const TLayout* layout;
    const char* name;
    const char* value;
    std::string refusal;
    std::vector<std::string> notes;
    // The value expected after an accepted check, by default the one given. It must stay declared
    // after value, which initializes it. Rows set it where the check rewrites the text: "09"
    // becomes "9", "abc" becomes "ABC".
    std::string usual = value;
  } cases[] = {
      {&kFake, "shade", "dark", "", {}},
      {&kFake, "shade", "grey", "--shade for fake is light or dark", {}},
      {&kFake, "upside-down", "1", "", {}},
      {&kFake, "depth", "onepixel", "--depth for fake is one or onetile", {}},
      {FindLayout("dzi"), "depth", "one", "", {}},
      {FindLayout("xyz"), "depth", "one", "--depth is for --layout dzi or fake", {}},
      {FindLayout("xyz"), "shade", "dark", "--shade is for --layout fake", {}},
      {FindLayout("dzi"), "overlap", "8", "", {}},
      {FindLayout("dzi"), "overlap", "9", "--overlap for dzi is 0 to 8", {}},
      {FindLayout("xyz"), "overlap", "1", "--overlap is for --layout dzi", {}},
      {FindLayout("none"),
       "iiif-id",
       "https://example.org/x",
       "",
       {"--iiif-id is ignored: the none layout writes JPEG tiles (4:2:0) into a folder"}},
      {&kFake, "thickness", "09", "", {}, "9"},
      {&kFake, "thickness", "0", "--thickness for fake is 1 to 9", {}},
      {&kFake, "thickness", "10", "--thickness for fake is 1 to 9", {}},
      {&kFake, "label", "abc", "", {}, "ABC"},
      {&kFake, "label", "a1", "--label: letters only", {}},
      {FindLayout("panojs"),
       "shade",
       "dark",
       "",
       {"--shade is ignored: the panojs layout writes JPEG tiles (4:2:0) into a folder"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    // A fresh copy for each row, as the check may change the string in place.
    std::string value = c.value;
    EXPECT_EQ(CheckOwnOption(*c.layout, layouts, c.name, value, notes), c.refusal)
        << c.layout->Name() << " --" << c.name;
    // After a refusal the value is not compared, so what the check leaves in it is not pinned
    // here.
    if (c.refusal.empty()) {
      EXPECT_EQ(value, c.usual) << c.layout->Name() << " --" << c.name;
    }
    // Compared for refused rows too: they expect no notes beside the refusal.
    EXPECT_EQ(notes, c.notes) << c.layout->Name() << " --" << c.name;
  }
}

}  // namespace
}  // namespace ardentile
