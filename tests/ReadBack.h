#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "source/InputCheck.h"
#include "source/VorelManager.h"
#include "tests/TestSupport.h"

namespace ardentile::test {

// What the command line makes of a file: the header check's messages and warnings, then
// every line (RGBA when alpha is kept), or the reason the first line that failed gave.
struct TReadBack {
  bool Accepted = false;
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  std::vector<uint8_t> Profile;  // the profile kept for the tiles
  std::string Failure;
  FakeHost Host;

  // Sample c of pixel (x, y), for 3 or 4 bytes a pixel.
  int At(uint32_t x, uint32_t y, uint32_t c) const {
    const std::size_t pixel = Pixels.size() / (std::size_t{Width} * Height);
    return Pixels[(std::size_t{y} * Width + x) * pixel + c];
  }
};

inline TReadBack ReadBack(const std::filesystem::path& path, bool keepAlpha = true,
                          bool keepColours = false) {
  TReadBack back;
  TInputPolicy policy;
  policy.AnyFormat = true;
  policy.KeepColours = keepColours;
  TVorel vorel;
  back.Accepted = CheckInputFile(vorel, path.string(), back.Host, back.Host, policy);
  if (!back.Accepted) return back;
  back.Width = vorel.Width;
  back.Height = vorel.Height;
  back.Profile = vorel.IccProfile;
  vorel.KeepAlpha = keepAlpha;
  if (!OpenInFile(vorel, path.string(), back.Host)) {
    back.Failure = back.Host.messages.empty() ? "not opened" : back.Host.messages.back();
    return back;
  }
  for (uint32_t y = 0; y < vorel.Height; ++y) {
    const int64_t got = ReadInLine(vorel, y);
    if (got != vorel.LineSize) {
      back.Failure = vorel.ReadFailure;
      break;
    }
    back.Pixels.insert(back.Pixels.end(), vorel.InBuffer.get(), vorel.InBuffer.get() + got);
  }
  CloseInFile(vorel);
  return back;
}

// The largest difference between the first `channels` samples of every pixel read and what
// `want` says they must be.
inline int WorstDifference(const TReadBack& back, uint32_t channels,
                           const std::function<int(uint32_t x, uint32_t y, uint32_t c)>& want) {
  int worst = 0;
  for (uint32_t y = 0; y < back.Height; ++y)
    for (uint32_t x = 0; x < back.Width; ++x)
      for (uint32_t c = 0; c < channels; ++c)
        worst = std::max(worst, std::abs(back.At(x, y, c) - want(x, y, c)));
  return worst;
}

// A file of (200, 40, 40) everywhere with a wide-gamut profile: converted to sRGB its red
// is deeper; with the colours kept, the samples come as stored and the profile is handed on.
inline void ExpectWideRedAppliedOrKept(const std::filesystem::path& path,
                                       const std::vector<uint8_t>& profile) {
  const TReadBack applied = ReadBack(path);
  ASSERT_TRUE(applied.Accepted);
  EXPECT_TRUE(applied.Profile.empty());
  EXPECT_GT(applied.At(3, 3, 0), 210);
  EXPECT_LT(applied.At(3, 3, 1), 30);
  const TReadBack kept = ReadBack(path, true, true);
  ASSERT_TRUE(kept.Accepted);
  EXPECT_EQ(kept.Profile, profile);
  EXPECT_EQ(kept.At(3, 3, 0), 200);
  EXPECT_EQ(kept.At(3, 3, 1), 40);
}

}  // namespace ardentile::test
