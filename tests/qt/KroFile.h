#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace ardentile::test {

// A Kolor Raw file: the 20-byte big-endian header ("KRO", version 1, width, height, bits,
// samples 4), then `pixelRows` lines of 8-bit RGBA in a gradient (none for a header only).
inline bool WriteKro(const std::string& path, uint32_t width, uint32_t height, uint32_t bits,
                     uint32_t pixelRows) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto field = [&out](uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.write(bytes, 4);
  };
  out.write("KRO\x01", 4);
  field(width);
  field(height);
  field(bits);
  field(4);
  std::vector<char> line(static_cast<std::size_t>(width) * 4);
  for (uint32_t y = 0; y < pixelRows; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      char* pixel = &line[static_cast<std::size_t>(x) * 4];
      pixel[0] = static_cast<char>(x * 255 / (width > 1 ? width - 1 : 1));
      pixel[1] = static_cast<char>(y * 255 / (height > 1 ? height - 1 : 1));
      pixel[2] = static_cast<char>((x / 64 + y / 64) % 2 ? 200 : 60);
      pixel[3] = static_cast<char>(255);
    }
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  return static_cast<bool>(out);
}

// A complete 8-bit image.
inline bool WriteKroImage(const std::string& path, uint32_t width, uint32_t height) {
  return WriteKro(path, width, height, 8, height);
}

}  // namespace ardentile::test
