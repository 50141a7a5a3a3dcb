#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ardentile {

// Decimal text with "." between groups of three digits counted from the right
// (at most four points, so a number of more than 15 digits keeps a long first group).
std::string FormatGrouped(int64_t n);

// Whether FormatGrouped leaves its points out, for the whole program: the command line's
// readers mostly take "1.009" for a fraction. Set before any job starts.
void SetPlainNumbers(bool plain);

// A byte count for messages, rounded up to whole MiB ("3 MiB").
std::string MiBText(uint64_t bytes);

// The integer the text spells (optional sign, decimal digits, fits in 32 bits); 0 otherwise.
int32_t StrToIntZero(std::string_view text);

// Reverses the byte order: turns a big-endian field into a machine value.
uint32_t SwapLong(uint32_t value);

// Size of the file in bytes; -1 when no such file is found.
int64_t GetFileSize64(const std::filesystem::path& path);

}  // namespace ardentile
