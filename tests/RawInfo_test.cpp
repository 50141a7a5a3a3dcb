/*
 * Exercises the TRawInfo dialog, which works out the sides of a headerless picture from its file
 * size. PrepareRawInfo comes first and fixes the pixel count; typing one side then fills in the
 * other when it divides that count. OkClick publishes the two results only if their product
 * matches the count, and CancelClick sets them back to zero. The last test covers the key filter
 * of the input field by itself.
 */
#include "source/RawInfo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ardentile {
namespace {

struct WidthCase {
  // Also becomes the suffix of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  int64_t fileSize;
  std::string typedWidth;
  std::string widthAfter;
  std::string heightAfter;
};

void PrintTo(const WidthCase& c, std::ostream* out) {
  *out << c.name;
}

class RawInfoWidthRule : public ::testing::TestWithParam<WidthCase> {};

TEST_P(RawInfoWidthRule, FillsTheHeightOnlyWhenTheWidthDividesThePixelCount) {
  const WidthCase& c = GetParam();
  TRawInfo dialog;
  dialog.PrepareRawInfo(c.fileSize);
  dialog.SetWidthText(c.typedWidth);
  EXPECT_EQ(dialog.WidthText(), c.widthAfter);
  EXPECT_EQ(dialog.HeightText(), c.heightAfter);
}

// The pixel count is the file size divided by 3, rounded down: 30,000,000 and 30,000,002 bytes
// both give 10,000,000, and 4000 divides that into 2500 lines. A width of 3000 leaves a remainder,
// and 50 would divide but is under 100, so the height stays 0 for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawInfoWidthRule,
    ::testing::Values(WidthCase{"Divides", 30000000, "4000", "4000", "2500"},
                      WidthCase{"DoesNotDivide", 30000000, "3000", "3000", "0"},
                      // Cut to 1,000,000, which divides 10,000,000 pixels into 10 lines.
                      WidthCase{"AboveTheLimit", 30000000, "1234567", "1000000", "10"},
                      // 200,000,000 / 100 is 2,000,000 lines: too many to write.
                      WidthCase{"QuotientTooLarge", 600000000, "100", "100", "0"},
                      WidthCase{"RemainderByteIgnored", 30000001, "4000", "4000", "2500"},
                      WidthCase{"RemainderBytesIgnored", 30000002, "4000", "4000", "2500"},
                      WidthCase{"BelowHundredNeverFills", 30000000, "50", "50", "0"},
                      WidthCase{"NotANumber", 30000000, "4x", "4x", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of 30,000,000 bytes: 10,000,000 pixels of 8 bits, 5,000,000 of 16.
class RawInfoOf30MB : public ::testing::Test {
 protected:
  // Runs before each test on a new dialog, so no typed text carries over.
  void SetUp() override { dialog.PrepareRawInfo(30000000); }
  TRawInfo dialog;
};

TEST_F(RawInfoOf30MB, PixelCountFollowsTheBitChoice) {
  EXPECT_EQ(dialog.PixelCount(), 10000000);
  EXPECT_EQ(dialog.SizeText(), "30.000.000");
  dialog.SetWidthText("4000");
  // Switching to 16 bits halves the pixel count and applies the width rule again at once:
  // 5,000,000 / 4000 is 1250.
  dialog.RB8bitChange(false);
  EXPECT_EQ(dialog.PixelCount(), 5000000);
  EXPECT_EQ(dialog.HeightText(), "1250");
  // 5,000,000 is not a multiple of 3000: the height keeps what it had.
  dialog.SetWidthText("3000");
  EXPECT_EQ(dialog.HeightText(), "1250");
  dialog.RB8bitChange(true);
  EXPECT_EQ(dialog.PixelCount(), 10000000);
}

TEST_F(RawInfoOf30MB, HeightRuleFillsTheWidth) {
  dialog.SetHeightText("2500");
  EXPECT_EQ(dialog.WidthText(), "4000");
  // The height is cut to 1,000,000 before the division, which leaves a width of 10. The minimum of
  // 100 applies to the side typed, not to the one filled in.
  dialog.SetHeightText("2000000");
  EXPECT_EQ(dialog.HeightText(), "1000000");
  EXPECT_EQ(dialog.WidthText(), "10");
}

TEST_F(RawInfoOf30MB, OkClosesOnlyWhenTheSidesMatchTheFile) {
  // 3000 x 2600 is 7,800,000, not 10,000,000, and neither number divides the count, so both stay
  // as typed and OK refuses.
  dialog.SetWidthText("3000");
  dialog.SetHeightText("2600");
  EXPECT_FALSE(dialog.OkClick());
  EXPECT_EQ(dialog.ResultWidth(), 0);
  // Typing 4000 also replaces the height 2600 with 2500, which makes the sides match.
  dialog.SetWidthText("4000");
  ASSERT_TRUE(dialog.OkClick());
  EXPECT_EQ(dialog.ResultWidth(), 4000);
  EXPECT_EQ(dialog.ResultHeight(), 2500);
  dialog.CancelClick();
  EXPECT_EQ(dialog.ResultWidth(), 0);
  EXPECT_EQ(dialog.ResultHeight(), 0);
}

TEST_F(RawInfoOf30MB, OkAcceptsNarrowSidesThatMatch) {
  dialog.SetWidthText("50");
  EXPECT_EQ(dialog.HeightText(), "0");
  // 10,000,000 / 200,000 gives 50 again, so the width survives and the product matches.
  dialog.SetHeightText("200000");
  ASSERT_TRUE(dialog.OkClick());
  EXPECT_EQ(dialog.ResultWidth(), 50);
  EXPECT_EQ(dialog.ResultHeight(), 200000);
}

TEST(RawInfo, TinyFileHasNoPixelsAndOkAcceptsZeroHeight) {
  TRawInfo dialog;
  dialog.PrepareRawInfo(2);
  EXPECT_EQ(dialog.PixelCount(), 0);
  dialog.SetHeightText("77");
  // Zero pixels divided by 100 columns gives zero lines, replacing the 77. 100 x 0 equals the
  // pixel count of 0, so OK accepts it.
  dialog.SetWidthText("100");
  EXPECT_EQ(dialog.HeightText(), "0");
  ASSERT_TRUE(dialog.OkClick());
  EXPECT_EQ(dialog.ResultWidth(), 100);
  EXPECT_EQ(dialog.ResultHeight(), 0);
}

TEST_F(RawInfoOf30MB, PreparingAgainKeepsTheWidthAndResetsTheHeight) {
  dialog.SetWidthText("4000");
  ASSERT_TRUE(dialog.OkClick());
  // 10,000,001 pixels: the kept width does not fit, so the height stays reset.
  dialog.PrepareRawInfo(30000003);
  EXPECT_EQ(dialog.ResultHeight(), 0);
  EXPECT_EQ(dialog.WidthText(), "4000");
  EXPECT_EQ(dialog.HeightText(), "0");
  // The kept width is applied to the new count without being typed again: 20,000,000 / 4000 is
  // 5000.
  dialog.PrepareRawInfo(60000000);
  EXPECT_EQ(dialog.HeightText(), "5000");
}

TEST(RawInfo, KeyFilter) {
  // A digit passes while the field holds fewer than 7 characters, or when a selection exists.
  // Editing and movement keys pass at any tested length; other keys are refused even with a
  // selection.
  struct KeyCase {
    TRawKey key;
    std::size_t length;
    bool selection;
    bool passes;
  };
  const std::vector<KeyCase> cases = {
      {TRawKey::Digit, 0, false, true},  {TRawKey::Digit, 6, false, true},
      {TRawKey::Digit, 7, false, false}, {TRawKey::Digit, 7, true, true},
      {TRawKey::Digit, 9, false, false}, {TRawKey::Other, 0, false, false},
      {TRawKey::Other, 3, true, false},  {TRawKey::Backspace, 7, false, true},
      {TRawKey::Delete, 7, false, true}, {TRawKey::Tab, 7, false, true},
      {TRawKey::Home, 7, false, true},   {TRawKey::End, 7, false, true},
      {TRawKey::Left, 7, false, true},   {TRawKey::Right, 7, false, true},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(edWidthKeyDown(c.key, c.length, c.selection), c.passes)
        << "key " << static_cast<int>(c.key) << " length " << c.length << " selection "
        << c.selection;
  }
}

}  // namespace
}  // namespace ardentile
