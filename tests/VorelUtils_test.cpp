/*
 * Checks small helpers for showing numbers, parsing integers, swapping bytes and measuring files,
 * mostly at the edges of their ranges.
 */
#include "source/VorelUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

TEST(FormatGrouped, PutsPointsBetweenGroupsOfThree) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1.000"},
               {1234, "1.234"},
               {1000000, "1.000.000"},
               {1234567, "1.234.567"},
               {123456789012, "123.456.789.012"},
               {1234567890123, "1.234.567.890.123"},
               // At most four points: a 16-digit number keeps a first group of four.
               {1234567890123456, "1234.567.890.123.456"}};
  for (const auto& c : cases) EXPECT_EQ(FormatGrouped(c.value), c.text) << c.value;
}

// Zero doubles as the error value, so a caller cannot tell "0" from bad text. A sign is accepted,
// a leading space is not, and 99999999999, too large for 32 bits, gives 0 rather than a clipped
// number.
TEST(StrToIntZero, GivesZeroForAnythingButAnInteger) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"", 0},   {"12a4", 0}, {"0100", 100}, {"256", 256},       {"-5", -5},
               {"+7", 7}, {" 5", 0},   {"++5", 0},    {"99999999999", 0}, {"1000000", 1000000}};
  for (const auto& c : cases) EXPECT_EQ(StrToIntZero(c.text), c.value) << c.text;
}

TEST(SwapLong, ReversesTheBytes) {
  EXPECT_EQ(SwapLong(0x00001000u), 0x00100000u);
  EXPECT_EQ(SwapLong(0x01020304u), 0x04030201u);
}

TEST(GetFileSize64, MissingFileIsMinusOne) {
  test::TempDir dir;
  EXPECT_EQ(GetFileSize64(dir.path() / "nothing.kro"), -1);
}

// 5000000000 is 4294967296 + 705032704, so a size kept in 32 bits would come back as 705032704.
TEST(GetFileSize64, KeepsTheHigh32Bits) {
  test::TempDir dir;
  const auto path = dir.path() / "big.raw";
  { std::ofstream(path) << ""; }
  // A sparse file: five thousand million bytes that take no room on disk.
  ASSERT_EQ(::truncate(path.c_str(), 5000000000LL), 0);
  EXPECT_EQ(GetFileSize64(path), 5000000000LL);
}

}  // namespace
}  // namespace ardentile
