/*
 * Small helpers for numbers, byte order and file sizes; the only state is plainNumbers, which
 * SetPlainNumbers sets and FormatGrouped reads on each call.
 */
#include "source/VorelUtils.h"

#include <atomic>
#include <charconv>
#include <system_error>

namespace ardentile {

namespace {

std::atomic<bool> plainNumbers{false};

}  // namespace

void SetPlainNumbers(bool plain) {
  plainNumbers = plain;
}

std::string FormatGrouped(int64_t n) {
  const std::string digits = std::to_string(n);
  if (plainNumbers) return digits;
  // Points go before the last 3, 7, 11 and 15 characters of the growing text, that is
  // between groups of three digits, four points at most.
  const std::size_t points = digits.size() > 12 ? 4 : (digits.size() - 1) / 3;
  // For 1234567 there are 2 points and a head of 1 digit, giving 1.234.567.
  const std::size_t head = digits.size() - 3 * points;
  std::string text = digits.substr(0, head);
  for (std::size_t group = 0; group < points; ++group) {
    text += '.';
    text.append(digits, head + 3 * group, 3);
  }
  return text;
}

std::string MiBText(uint64_t bytes) {
  // Adding one less than a MiB before the shift rounds up: 1 byte gives 1 MiB, 0 stays 0.
  return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

int32_t StrToIntZero(std::string_view text) {
  // from_chars accepts no plus sign, so it is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return 0;
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text after the number, as in "12a", or a value beyond 32 bits gives 0.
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
