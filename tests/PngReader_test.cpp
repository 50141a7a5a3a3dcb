// PNG inputs: what must be held whole is held only within the cap, and a file cut short
// fails at the line where it ends instead of giving made-up pixels.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "source/DecodedImage.h"
#include "source/InputCheck.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

TInputPolicy CommandLine() {
  TInputPolicy policy;
  policy.AnyFormat = true;
  return policy;
}

void PutBig32(std::string& bytes, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
}

// A PNG signature and header chunk only: enough for the header check.
std::string PngHeader(uint32_t width, uint32_t height, uint8_t interlace) {
  std::string chunk = "IHDR";
  PutBig32(chunk, width);
  PutBig32(chunk, height);
  chunk += std::string{8, 2, 0, 0, static_cast<char>(interlace)};  // 8-bit RGB
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  PutBig32(bytes, 13);
  bytes += chunk;
  PutBig32(bytes, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
  return bytes;
}

TEST(PngReader, AnInterlacedImageIsDecodedWholeOnlyWithinTheCap) {
  test::TempDir dir;
  // 20,000 × 20,000 RGB is 1,145 MiB decoded, above the cap of 1,024 MiB.
  const fs::path big = dir.path() / "big.png";
  test::WriteBytes(big, PngHeader(20000, 20000, 1));
  test::FakeHost host;
  TVorel vorel;
  EXPECT_FALSE(CheckInputFile(vorel, big.string(), host, host, CommandLine()));
  EXPECT_EQ(host.messages, std::vector<std::string>{
                               "Cannot read this PNG: it is interlaced, so it must be decoded "
                               "whole, which would take 1145 MiB of memory, more than the "
                               "1024 MiB allowed"});
  // The same image not interlaced is read row by row and accepted.
  test::WriteBytes(big, PngHeader(20000, 20000, 0));
  host.messages.clear();
  EXPECT_TRUE(CheckInputFile(vorel, big.string(), host, host, CommandLine()));
  EXPECT_TRUE(host.messages.empty());
}

TEST(PngReader, AFileCutShortFailsWhereItEnds) {
  test::TempDir dir;
  // 64 × 64 of noise-like pixels, which deflate cannot squeeze into a few bytes.
  std::vector<uint8_t> pixels(64 * 64 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7919 >> 3);
  const fs::path path = dir.path() / "cut.png";
  {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    spng_set_png_file(context, file);
    spng_ihdr header{64, 64, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
    spng_set_ihdr(context, &header);
    ASSERT_EQ(spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE),
              0);
    spng_ctx_free(context);
    std::fclose(file);
  }
  const std::string whole = test::ReadBytes(path);
  test::WriteBytes(path, whole.substr(0, whole.size() / 2));
  test::FakeHost host;
  TVorel vorel;
  ASSERT_TRUE(CheckInputFile(vorel, path.string(), host, host, CommandLine()));
  // libspng may find the end at once (the one compressed chunk is cut) or at the line where
  // the data runs out: either way no line past it is delivered.
  uint32_t lines = 0;
  if (OpenInFile(vorel, path.string(), host)) {
    while (lines < 64 && ReadInLine(vorel, lines) == 64 * 3) {
      EXPECT_EQ(std::memcmp(vorel.InBuffer.get(), pixels.data() + lines * 64 * 3, 64 * 3), 0);
      ++lines;
    }
    CloseInFile(vorel);
  } else {
    EXPECT_EQ(host.messages, std::vector<std::string>{
                                 "Cannot read this PNG: the file ends before its image does"});
  }
  EXPECT_LT(lines, 64u);
}

}  // namespace
}  // namespace ardentile
