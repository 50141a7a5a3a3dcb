#pragma once

#include <cstdint>
#include <filesystem>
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

}  // namespace ardentile::test
