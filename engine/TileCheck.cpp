#include "engine/TileCheck.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "engine/JobState.h"

namespace ardentile {
namespace {

constexpr std::size_t kEdge = 12;

bool Is(const uint8_t* bytes, std::string_view expected) {
  return std::memcmp(bytes, expected.data(), expected.size()) == 0;
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

// An AVIF file is a row of boxes, each giving its own length: whole when the first is its
// file type and the lengths add up to the file's end.
bool BoxesEndAtTheEnd(TRegularFile& file) {
  uint64_t at = 0;
  for (int box = 0; at < file.Size(); ++box) {
    std::array<uint8_t, 16> head{};
    const uint64_t room = std::min<uint64_t>(head.size(), file.Size() - at);
    if (room < 8 ||
        ::pread(file.Fd(), head.data(), room, static_cast<off_t>(at)) != static_cast<ssize_t>(room))
      return false;
    if (box == 0 && !Is(head.data() + 4, "ftyp")) return false;
    uint64_t length = BigEndian32(head.data());
    if (length == 1 && room == 16)
      length = uint64_t{BigEndian32(head.data() + 8)} << 32 | BigEndian32(head.data() + 12);
    if (length < 8) return false;
    at += length;
  }
  return at == file.Size();
}

bool LooksWhole(TRegularFile& file, std::string_view format);

}  // namespace

bool LooksLikeWholeTile(const std::string& path, std::string_view format) {
  TRegularFile file(path);
  return LooksWhole(file, format);
}

bool LooksLikeWholeTile(const TOutputStore& store, const std::string& path,
                        std::string_view format) {
  TRegularFile file(store, path);
  return LooksWhole(file, format);
}

namespace {

bool LooksWhole(TRegularFile& file, std::string_view format) {
  if (!file.IsOpen() || file.Size() < 2 * kEdge) return false;
  std::array<uint8_t, kEdge> head{}, tail{};
  if (!file.Read(head.data(), head.size()) ||
      ::pread(file.Fd(), tail.data(), tail.size(), static_cast<off_t>(file.Size() - kEdge)) !=
          static_cast<ssize_t>(kEdge))
    return false;
  const uint8_t* end = tail.data() + kEdge;
  if (format == "jpeg") return Is(head.data(), "\xFF\xD8\xFF") && Is(end - 2, "\xFF\xD9");
  // The last chunk, IEND, is empty: its type, then its CRC.
  if (format == "png")
    return Is(head.data(), "\x89PNG\r\n\x1A\n") && Is(end - 8, "IEND\xAE\x42\x60\x82");
  // A RIFF file gives its own length after its first four bytes.
  if (format == "webp")
    return Is(head.data(), "RIFF") && Is(head.data() + 8, "WEBP") &&
           uint64_t{LittleEndian32(head.data() + 4)} + 8 == file.Size();
  if (format == "avif") return BoxesEndAtTheEnd(file);
  return false;
}

}  // namespace
}  // namespace ardentile
