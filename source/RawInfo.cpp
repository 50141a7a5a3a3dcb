/*
 * Keeps two box texts in step so that width times height gives the file's pixel count. An edit
 * passes through SetText to SideRule, which may fill in the other box through SetText again.
 * OkClick checks the product before it sets the results.
 */
#include "source/RawInfo.h"

#include "source/VorelUtils.h"

namespace ardentile {

void TRawInfo::PrepareRawInfo(int64_t fileSize) {
  fileSize_ = fileSize;
  sizeText_ = FormatGrouped(fileSize);
  pixelCount_ = ComputePixelCount();
  resultHeight_ = 0;
  // The count must be set by now, since box rules divide it.
  SetHeightText("0");
  // A width left from the previous file fills in the height at once when it fits.
  EdWidthChange();
}

int64_t TRawInfo::ComputePixelCount() const {
  return fileSize_ / (eightBits_ ? 3 : 6);
}

void TRawInfo::SetWidthText(const std::string& text) {
  SetText(widthText_, text, true);
}
void TRawInfo::SetHeightText(const std::string& text) {
  SetText(heightText_, text, false);
}

void TRawInfo::SetText(std::string& box, const std::string& text, bool isWidth) {
  // Ends the mutual calls between the boxes: an unchanged text runs no rule.
  if (box == text) return;
  box = text;
  if (isWidth) {
    EdWidthChange();
  } else {
    EdHeightChange();
  }
}

void TRawInfo::EdWidthChange() {
  SideRule(widthText_, heightText_, true);
}
void TRawInfo::EdHeightChange() {
  SideRule(heightText_, widthText_, false);
}

void TRawInfo::SideRule(std::string& own, std::string& other, bool ownIsWidth) {
  int64_t side = StrToIntZero(own);
  if (side > kMaxSide) {
    SetText(own, std::to_string(kMaxSide), ownIsWidth);
    side = kMaxSide;
  }
  // This also keeps zero out of the divisions below.
  if (side < kMinFillSide) return;
  // With 2,000,000 pixels, width 1600 fills in height 1250, while 1500 leaves a remainder and the
  // other box keeps its text.
  if (pixelCount_ % side != 0) return;
  const int64_t otherSide = pixelCount_ / side;
  // The filled-in box runs its own rule, which writes back the same side and so settles.
  if (otherSide < kMaxSide) SetText(other, std::to_string(otherSide), !ownIsWidth);
}

void TRawInfo::RB8bitChange(bool eightBits) {
  eightBits_ = eightBits;
  pixelCount_ = ComputePixelCount();
  // The width is kept and the height follows, if it divides the new count.
  EdWidthChange();
}

bool TRawInfo::OkClick() {
  const int64_t width = StrToIntZero(widthText_);
  const int64_t height = StrToIntZero(heightText_);
  // On a mismatch the earlier results stay as they were.
  if (width * height != pixelCount_) return false;
  resultWidth_ = static_cast<int32_t>(width);
  resultHeight_ = static_cast<int32_t>(height);
  return true;
}

void TRawInfo::CancelClick() {
  resultWidth_ = 0;
  resultHeight_ = 0;
}

bool edWidthKeyDown(TRawKey key, std::size_t textLength, bool hasSelection) {
  constexpr std::size_t kMaxDigits = 7;
  switch (key) {
    case TRawKey::Backspace:
    case TRawKey::Tab:
    case TRawKey::End:
    case TRawKey::Home:
    case TRawKey::Left:
    case TRawKey::Right:
    case TRawKey::Delete:
      return true;
    case TRawKey::Digit:
      // A digit typed over a selection replaces it, so a full box can still take one.
      return textLength < kMaxDigits || hasSelection;
    case TRawKey::Other:
      return false;
  }
  return false;
}

}  // namespace ardentile
