#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "source/InputReader.h"
#include "source/Orientation.h"
#include "source/PixelConversion.h"

namespace ardentile {

// The most memory a reader may take for a file that cannot be read line by line (an
// interlaced PNG, a progressive JPEG, a JPEG turned by its orientation): above it the file is
// refused with the reason.
inline constexpr uint64_t kWholeImageCapBytes = uint64_t{1} << 30;

// A decoded image whose lines come from a decoder as samples of a TLineFormat and go through
// a TPixelConverter, then are mirrored or turned as the file's orientation says. The readers
// fill Format, Width, Height, Orientation and Profile at their header check.
class TConvertedImage : public TDecodedImage {
 public:
  bool HasAlpha() const override { return Format.AlphaIndex >= 0; }
  int StoredBits() const override { return Format.Bits; }
  bool Open(const std::string& path, const TOpenOptions& options, std::string& why) final;
  bool ReadLine(uint32_t line, uint8_t* dst, std::string& why) final;
  void Close() final;

  // The size as the picture is seen, once its orientation is applied.
  uint32_t SeenWidth() const { return Orientation.Turned() ? Height : Width; }
  uint32_t SeenHeight() const { return Orientation.Turned() ? Width : Height; }
  // The memory the turned picture takes, held whole; 0 when it comes line by line.
  uint64_t TurnedBytes() const;

  TLineFormat Format;
  // The size as stored: the decoder's lines.
  uint32_t Width = 0;
  uint32_t Height = 0;
  TOrientation Orientation;
  // The profile to convert from; empty when the samples are shown as they are.
  std::vector<uint8_t> Profile;

 protected:
  // The decoder's side: open, fill one line of Format samples (false with the reason when
  // it cannot), close.
  virtual bool OpenLines(const std::string& path, std::string& why) = 0;
  virtual bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) = 0;
  virtual void CloseLines() = 0;
  // The stored lines that hold data: those from here on are background, never asked of the
  // decoder. A decoder that finds its file ending early, where its library would go on
  // inventing the rest, lowers it once it knows.
  virtual uint32_t DataLines() const { return Height; }
  // The threads the decoder may keep busy while open, 1 at least.
  unsigned DecoderThreads() const { return threads_; }

 private:
  bool ReadConverted(uint32_t line, uint8_t* dst, std::string& why);
  bool HoldTurned(std::string& why);
  void FillBackground(uint8_t* dst, uint32_t pixels) const;

  std::unique_ptr<TPixelConverter> converter_;
  std::vector<uint8_t> samples_;
  // The whole converted picture as stored, for an orientation that turns it; its first held_
  // lines are filled.
  std::unique_ptr<uint8_t[]> whole_;
  uint32_t held_ = 0;
  std::array<uint8_t, 3> background_{255, 255, 255};
  unsigned threads_ = 1;
};

// Decides what becomes of a file's embedded profile (empty when it has none): the profile
// to convert from goes to `apply`, one kept for the tiles to `keep`. A profile that
// does not fit the pixels is ignored; CMYK without one takes the standard CMYK profile.
// False with the reason when CMYK pixels have no profile to convert from.
bool SettleColour(std::span<const uint8_t> embedded, TColourModel model, const TInputPolicy& policy,
                  std::vector<uint8_t>& keep, std::vector<uint8_t>& apply, std::string& why);

// Lines of a 16-bit Kolor Raw or raw file, read by the specified reader of the header's kind
// and narrowed to 8 bits.
std::unique_ptr<TConvertedImage> SixteenBitSpecified(const std::string& path, TImageHeader header);

// The header of an accepted converted image, its size as seen: 8-bit RGB lines from `image`,
// with the profile that SettleColour kept for the tiles.
TImageHeader DecodedHeader(const std::string& path, std::unique_ptr<TConvertedImage> image,
                           std::vector<uint8_t> keptProfile = {});

}  // namespace ardentile
