/*
 * Builds ICC profiles in memory with Little CMS and checks how the colour code classifies them and
 * converts pixels through them. GammaRgb makes an RGB profile that is not sRGB, Saved turns an
 * open profile into bytes, and the tests hand those bytes to the functions under test. One further
 * test needs a CMYK profile installed on the machine.
 */
#include "source/ColourProfile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <vector>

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

std::vector<uint8_t> GammaRgb(const char* description) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // One curve serves all three channels, so it is freed once; the profile keeps its own copy of
  // it, as of the description below.
  cmsFreeToneCurve(curve);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  return Saved(profile);
}

TEST(ColourProfile, OnlyAnRgbProfileNamedSrgbCountsAsSrgb) {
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

TEST(ColourProfile, TheStandardCmykProfileIsInstalled) {
  std::string why;
  const std::vector<uint8_t>& cmyk = StandardCmykProfile(why);
  ASSERT_FALSE(cmyk.empty()) << why;
  EXPECT_TRUE(ProfileFits(cmyk, TColourModel::Cmyk));
}

}  // namespace
}  // namespace ardentile
