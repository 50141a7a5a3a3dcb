#include "source/ColourProfile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

std::vector<uint8_t> Saved(cmsHPROFILE profile) {
  // With a null buffer the first call just reports the size needed; the second fills the buffer.
  // The handle is closed here, so a caller must not use it again.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Adobe RGB's primaries unless told otherwise.
std::vector<uint8_t> GammaRgb(const char* description, double gamma = 2.2, double greenX = 0.21,
                              double greenY = 0.71) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {greenX, greenY, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  return Saved(profile);
}

std::vector<uint8_t> Described(cmsHPROFILE profile, const char* description) {
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  return Saved(profile);
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST(ColourProfile, SrgbIsKnownByWhatTheProfileDoesNotByWhatItIsCalled) {
  const struct {
    const char* name;
    std::vector<uint8_t> profile;
    bool srgb;
  } cases[] = {
      {"LittleCMS's sRGB called something else", Described(cmsCreate_sRGBProfile(), "Display"),
       true},
      {"colord's sRGB", FileBytes("/usr/share/color/icc/colord/sRGB.icc"), true},
      {"Ghostscript's sRGB", FileBytes("/usr/share/color/icc/ghostscript/srgb.icc"), true},
      {"Adobe RGB whose name holds sRGB", GammaRgb("Wide gamut, NOT sRGB"), false},
      {"sRGB's primaries and a 2.2 curve", GammaRgb("sRGB IEC61966-2.1", 2.2, 0.30, 0.60), false},
      {"sRGB's primaries and a 1.8 curve", GammaRgb("sRGB", 1.8, 0.30, 0.60), false},
      {"Rec. 709", FileBytes("/usr/share/color/icc/colord/Rec709.icc"), false},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.profile.empty()) << c.name;
    EXPECT_EQ(IsSrgbProfile(c.profile), c.srgb) << c.name;
  }
}

TEST(ColourProfile, ProfilesFitOnlyPixelsOfTheirOwnColourSpace) {
  const std::vector<uint8_t> srgb = Saved(cmsCreate_sRGBProfile());
  const std::vector<uint8_t> adobe = GammaRgb("Adobe RGB (1998)");
  const std::vector<uint8_t> garbage(200, 0x41);
  EXPECT_TRUE(IsSrgbProfile(srgb));
  EXPECT_FALSE(IsSrgbProfile(adobe));
  EXPECT_FALSE(IsSrgbProfile(garbage));
  EXPECT_FALSE(IsSrgbProfile({}));
  EXPECT_TRUE(ProfileFits(adobe, TColourModel::Rgb));
  EXPECT_FALSE(ProfileFits(adobe, TColourModel::Grey));
  EXPECT_FALSE(ProfileFits(adobe, TColourModel::Cmyk));
  EXPECT_FALSE(ProfileFits(garbage, TColourModel::Rgb));
}

TEST(ColourProfile, TransformsSkipExtraSamplesAndRefuseWhatTheyCannotDescribe) {
  const std::vector<uint8_t> adobe = GammaRgb("Adobe RGB (1998)");
  std::string why;
  auto transform = TColourTransform::Create(adobe, TColourModel::Rgb, 8, 4, why);
  ASSERT_TRUE(transform) << why;
  // White and black stay white and black; the fourth sample of each pixel is skipped.
  const uint8_t in[8] = {255, 255, 255, 7, 0, 0, 0, 9};
  // Two pixels of four samples go in, two of three come out: 8 bytes become 6.
  uint8_t out[6] = {};
  transform->Apply(in, out, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(out[i], 255, 1);
    EXPECT_NEAR(out[3 + i], 0, 1);
  }
  // Eleven samples leave 8 beyond RGB, and an lcms2 pixel format has three bits for extra
  // channels, so 7 at most.
  EXPECT_FALSE(TColourTransform::Create(adobe, TColourModel::Rgb, 8, 11, why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(TColourTransform::Create(adobe, TColourModel::Cmyk, 8, 4, why));
  EXPECT_FALSE(TColourTransform::Create(std::vector<uint8_t>(64, 1), TColourModel::Rgb, 8, 3, why));
}

void PutBigEndian(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// An RGB display profile of version 4 holding the tags given (signature, data) one after the
// other after its tag table, or each where `offsets` puts it.
std::vector<uint8_t> HandMadeProfile(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tags,
    const std::vector<uint32_t>& offsets = {}) {
  std::vector<uint8_t> bytes(128 + 4 + 12 * tags.size());
  std::memcpy(&bytes[12], "mntrRGB XYZ ", 12);
  std::memcpy(&bytes[36], "acsp", 4);
  PutBigEndian(bytes, 8, 0x04300000);
  PutBigEndian(bytes, 68, 0x0000F6D6);  // D50
  PutBigEndian(bytes, 72, 0x00010000);
  PutBigEndian(bytes, 76, 0x0000D32D);
  PutBigEndian(bytes, 128, static_cast<uint32_t>(tags.size()));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::size_t entry = 132 + 12 * i;
    std::memcpy(&bytes[entry], tags[i].first.data(), 4);
    PutBigEndian(bytes, entry + 4,
                 i < offsets.size() ? offsets[i] : static_cast<uint32_t>(bytes.size()));
    PutBigEndian(bytes, entry + 8, static_cast<uint32_t>(tags[i].second.size()));
    bytes.insert(bytes.end(), tags[i].second.begin(), tags[i].second.end());
  }
  PutBigEndian(bytes, 0, static_cast<uint32_t>(bytes.size()));
  return bytes;
}

std::vector<uint8_t> TagData(const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> data(8 + body.size());
  std::memcpy(data.data(), type, 4);
  std::memcpy(data.data() + 8, body.data(), body.size());
  return data;
}

// A description that claims 0x02000001 strings in one record's room.
std::vector<uint8_t> HugeDescription() {
  std::vector<uint8_t> body(8 + 12 + 124);
  PutBigEndian(body, 0, 0x02000001);
  PutBigEndian(body, 4, 12);
  std::memcpy(&body[8], "enUS", 4);
  PutBigEndian(body, 12, 2);
  PutBigEndian(body, 16, 28);
  return TagData("mluc", body);
}

// An A-to-B table whose colour lookup claims 255 points on each of its three axes, 16 bits
// each: 100 MB for a few bytes.
std::vector<uint8_t> HugeLookup() {
  std::vector<uint8_t> body(24 + 20 + 16);
  body[0] = 3;                 // inputs
  body[1] = 3;                 // outputs
  PutBigEndian(body, 16, 32);  // the lookup's offset from the tag's start
  body[24] = body[25] = body[26] = 255;
  body[24 + 16] = 2;  // bytes a value
  return TagData("mAB ", body);
}

// The profile reader's answers on a crafted profile, all of them, as a file's header check and
// opening ask them.
bool AskEverything(const std::vector<uint8_t>& profile) {
  std::string why;
  IsSrgbProfile(profile);
  ProfileFits(profile, TColourModel::Rgb);
  TColourTransform::Create(profile, TColourModel::Rgb, 8, 3, why);
  TColourTransform::Create(profile, TColourModel::Rgb, 16, 4, why);
  return true;
}

TEST(ColourProfile, ACraftedProfileCostsMemoryInTheOrderOfItsSize) {
  const struct {
    const char* name;
    std::vector<uint8_t> profile;
  } cases[] = {
      {"a description of 0x02000001 strings", HandMadeProfile({{"desc", HugeDescription()}})},
      {"a lookup of 255 x 255 x 255 points", HandMadeProfile({{"A2B0", HugeLookup()}})},
  };
  // What the test program itself holds, against which the profiles are measured.
  const test::ChildRun idle = test::RunInChild([] { return true; });
  ASSERT_TRUE(idle.passed);
  for (const auto& c : cases) {
    ASSERT_LT(c.profile.size(), 300u) << c.name;
    const test::ChildRun run = test::RunInChild([&] { return AskEverything(c.profile); });
    EXPECT_TRUE(run.passed) << c.name;
    EXPECT_LT(run.peakMiB - idle.peakMiB, 16) << c.name;
  }
}

TEST(ColourProfile, AProfileWhoseTagsReachPastItsEndIsNotOneThatFits) {
  const std::vector<uint8_t> whole = Saved(cmsCreate_sRGBProfile());
  ASSERT_TRUE(ProfileFits(whole, TColourModel::Rgb));
  // The declared size cut to the tag table: every tag lies past the end.
  std::vector<uint8_t> declaredShort = whole;
  PutBigEndian(declaredShort, 0, 132 + 12 * 9);
  // The first tag's offset moved past the end of the bytes.
  std::vector<uint8_t> pointedOut = whole;
  PutBigEndian(pointedOut, 136, static_cast<uint32_t>(whole.size()));
  // A tag table longer than the profile.
  std::vector<uint8_t> counted = whole;
  PutBigEndian(counted, 128, 0x10000000);
  for (const auto& bytes : {declaredShort, pointedOut, counted})
    EXPECT_FALSE(ProfileFits(bytes, TColourModel::Rgb));
}

TEST(ColourProfile, TheStandardCmykProfileIsInstalled) {
  std::string why;
  const std::vector<uint8_t>& cmyk = StandardCmykProfile(why);
  ASSERT_FALSE(cmyk.empty()) << why;
  EXPECT_TRUE(ProfileFits(cmyk, TColourModel::Cmyk));
}

}  // namespace
}  // namespace ardentile
