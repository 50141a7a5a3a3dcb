#include "source/VorelUtils.h"

#include <charconv>
#include <system_error>

namespace ardentile {

std::string FormatGrouped(int64_t n) {
  std::string text = std::to_string(n);
  for (std::size_t tail : {3u, 7u, 11u, 15u}) {
    if (text.size() > tail) text.insert(text.size() - tail, ".");
  }
  return text;
}

int32_t StrToIntZero(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return 0;
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

uint32_t SwapLong(uint32_t value) {
  return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) |
         ((value & 0x00FF0000u) >> 8) | ((value & 0xFF000000u) >> 24);
}

int64_t GetFileSize64(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return -1;
  return static_cast<int64_t>(size);
}

}  // namespace ardentile
