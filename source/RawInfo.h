#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ardentile {

// The rules of the question for a headerless raw file's dimensions, without any widgets:
// the dialog mirrors these box texts and forwards its events here. The boxes keep their
// texts from one question to the next; only the height is reset by PrepareRawInfo.
class TRawInfo {
 public:
  // Sides at or above this are not written into the other box, and a typed side above it
  // is cut down to it.
  static constexpr int64_t kMaxSide = 1000000;
  // Sides below this never fill in the other box (too many would divide the pixel count).
  static constexpr int64_t kMinFillSide = 100;

  void PrepareRawInfo(int64_t fileSize);
  // Pixels the file holds for the current bit choice (the remainder of bytes is ignored).
  int64_t ComputePixelCount() const;

  // Box edits: a new text runs the box's rule; the same text again is no change.
  void SetWidthText(const std::string& text);
  void SetHeightText(const std::string& text);
  // The box rules, also run when a box loses focus.
  void EdWidthChange();
  void EdHeightChange();
  // Either bit button changed the choice.
  void RB8bitChange(bool eightBits);

  // OK: true when the dialog may close (width x height is the pixel count).
  bool OkClick();
  void CancelClick();

  const std::string& WidthText() const { return widthText_; }
  const std::string& HeightText() const { return heightText_; }
  const std::string& SizeText() const { return sizeText_; }
  bool EightBits() const { return eightBits_; }
  int64_t FileSize() const { return fileSize_; }
  int64_t PixelCount() const { return pixelCount_; }
  int32_t ResultWidth() const { return resultWidth_; }
  int32_t ResultHeight() const { return resultHeight_; }

 private:
  // One rule: `own` is the box that changed, `other` the box it may fill in.
  void SideRule(std::string& own, std::string& other, bool ownIsWidth);
  void SetText(std::string& box, const std::string& text, bool isWidth);

  int64_t fileSize_ = 0;
  int64_t pixelCount_ = 0;
  std::string sizeText_;
  std::string widthText_ = "0";
  std::string heightText_ = "0";
  bool eightBits_ = true;
  int32_t resultWidth_ = 0;
  int32_t resultHeight_ = 0;
};

// Keys as the raw boxes' filter tells them apart; the Shift state plays no part.
enum class TRawKey { Backspace, Tab, End, Home, Left, Right, Delete, Digit, Other };

// Whether a key pressed in a raw box reaches it. A box of 7 characters with no selection
// takes only editing and moving keys, so no eighth digit can be typed.
bool edWidthKeyDown(TRawKey key, std::size_t textLength, bool hasSelection);

}  // namespace ardentile
