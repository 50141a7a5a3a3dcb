/*
 * Turns a decoder's stored lines into 8-bit lines in the order the picture is seen, and decides
 * which colour profile they are converted from. Open builds the converter, opens the decoder and,
 * for an orientation that needs the whole picture, reads and converts it there. ReadLine then
 * either pulls one line through the decoder and converter or gathers pixels from the held copy.
 * Both paths share one sample buffer and the converter, whose absence marks the image as closed. A
 * 16-bit raw reader plugs into the same steps through the protected virtual methods.
 */
#include "source/DecodedImage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "source/VorelUtils.h"

namespace ardentile {

bool TConvertedImage::Open(const std::string& path, const TOpenOptions& options, std::string& why) {
  Close();
  const bool keepAlpha = options.KeepAlpha;
  const std::array<uint8_t, 3>& background = options.Background;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. This is set
  // before OpenLines because a decoder may ask DecoderThreads there.
  threads_ =
      options.Threads > 0 ? options.Threads : std::max(1u, std::thread::hardware_concurrency());
  std::unique_ptr<TColourTransform> transform;
  // Lab comes first, so a Profile is not consulted for it: the transform is built from the
  // format's own encoding and white.
  if (Format.Model == TColourModel::Lab) {
    transform = CreateLabTransform(Format.Lab, Format.LabWhite, Format.Bits, Format.Samples, why);
    if (!transform) return false;
  } else if (!Profile.empty()) {
    transform = TColourTransform::Create(Profile, Format.Model, Format.Bits, Format.Samples, why);
    if (!transform) return false;
  }
  background_ = background;
  try {
    // One stored line: 1000 pixels of 4 samples at 16 bits take 8000 bytes.
    samples_.resize(std::size_t{Width} * Format.Samples * (Format.Bits / 8u));
    converter_ = std::make_unique<TPixelConverter>(Format, Width, std::move(transform),
                                                   keepAlpha && HasAlpha(), background);
  } catch (const std::bad_alloc&) {
    why = "not enough memory for one line";
    return false;
  }
  // The converter has to exist by now, since HoldTurned already converts lines with it. Close also
  // runs when OpenLines fails, so CloseLines must cope with a decoder that is only partly open.
  if (!OpenLines(path, why) || !HoldTurned(why)) {
    Close();
    return false;
  }
  return true;
}

// Counts converted bytes, whatever the stored depth: 4000 x 3000 with alpha gives 48,000,000.
// Alpha counts even if Open is later told to drop it, so the figure can exceed what is really
// taken.
uint64_t TConvertedImage::TurnedBytes() const {
  if (!Orientation.NeedsWhole()) return 0;
  return uint64_t{Width} * Height * (HasAlpha() ? 4u : 3u);
}

void TConvertedImage::FillBackground(uint8_t* dst, uint32_t pixels) const {
  const uint32_t pixel = converter_->OutputBytesPerPixel();
  for (uint32_t x = 0; x < pixels; ++x, dst += pixel) {
    std::copy(background_.begin(), background_.end(), dst);
    if (pixel == 4) dst[3] = 255;
  }
}

// Takes a stored line number, before any turning. When the image is not open it fails without
// touching `why`.
bool TConvertedImage::ReadConverted(uint32_t line, uint8_t* dst, std::string& why) {
  if (!converter_) return false;
  if (line >= DataLines()) {
    FillBackground(dst, Width);
    return true;
  }
  if (!ReadSamples(line, samples_.data(), why)) return false;
  converter_->Convert(samples_.data(), dst);
  return true;
}

// An orientation other than a mirror asks for lines the decoder has not reached: the picture
// is read whole, converted, before the first line is shown.
bool TConvertedImage::HoldTurned(std::string& why) {
  held_ = 0;
  if (!Orientation.NeedsWhole()) return true;
  const std::size_t row = std::size_t{Width} * converter_->OutputBytesPerPixel();
  try {
    // Left unfilled: the lines fill it in order, and those past the end of the data are
    // never written, so a file that ends early takes only the memory of the lines it holds,
    // whatever its header claims.
    whole_ = std::make_unique_for_overwrite<uint8_t[]>(row * Height);
  } catch (const std::bad_alloc&) {
    why = "not enough memory to turn the image (" + MiBText(uint64_t{row} * Height) + ")";
    return false;
  }
  // The decoder may learn where the data ends only as it reads.
  for (; held_ < Height && held_ < DataLines(); ++held_)
    if (!ReadConverted(held_, whole_.get() + held_ * row, why)) {
      // A reason from the decoder takes precedence; this text only fills in when it gave none.
      if (why.empty()) why = "the file ends or is damaged before the end of its image";
      return false;
    }
  return true;
}

// For a turned picture `line` counts rows as seen, so its limit is SeenHeight and `dst` needs
// SeenWidth pixels.
bool TConvertedImage::ReadLine(uint32_t line, uint8_t* dst, std::string& why) {
  if (!converter_) {
    why = "the image is not open";
    return false;
  }
  const uint32_t pixel = converter_->OutputBytesPerPixel();
  if (!Orientation.NeedsWhole()) {
    if (!ReadConverted(line, dst, why)) return false;
    // Whole pixels are swapped, which keeps the channel order within each. At width 5, pixels 0
    // and 4 then 1 and 3 change places and the middle one stays.
    if (Orientation.Value == 2)
      for (uint32_t left = 0, right = Width - 1; left < right; ++left, --right)
        std::swap_ranges(dst + left * pixel, dst + (left + 1) * pixel, dst + right * pixel);
    return true;
  }
  if (line >= SeenHeight()) {
    why = "the image has no line " + std::to_string(line);
    return false;
  }
  for (uint32_t x = 0, width = SeenWidth(); x < width; ++x) {
    uint32_t sx = 0, sy = 0;
    StoredPixel(Orientation.Value, x, line, Width, Height, sx, sy);
    // Rows from held_ on were never written, so they must not be read. For the others, stored
    // pixel (1, 1) of a picture 3 wide at 3 bytes a pixel starts at byte (1 * 3 + 1) * 3 = 12.
    if (sy >= held_)
      FillBackground(dst + std::size_t{x} * pixel, 1);
    else
      std::memcpy(dst + std::size_t{x} * pixel,
                  whole_.get() + (std::size_t{sy} * Width + sx) * pixel, pixel);
  }
  return true;
}

// Open calls this first, so it must also work on an image that was never opened. Swapping with an
// empty vector releases the buffer's memory, which clear would not.
void TConvertedImage::Close() {
  CloseLines();
  converter_.reset();
  std::vector<uint8_t>().swap(samples_);
  whole_.reset();
}

// At most one of `keep` and `apply` ends up filled; both empty means that no profile is converted
// from or kept.
bool SettleColour(std::span<const uint8_t> embedded, TColourModel model, const TInputPolicy& policy,
                  std::vector<uint8_t>& keep, std::vector<uint8_t>& apply, std::string& why) {
  apply.clear();
  keep.clear();
  const bool fits = !embedded.empty() && ProfileFits(embedded, model);
  switch (model) {
    case TColourModel::Cmyk: {
      if (fits) {
        apply.assign(embedded.begin(), embedded.end());
        return true;
      }
      const std::vector<uint8_t>& standard = StandardCmykProfile(why);
      apply = standard;
      return !apply.empty();
    }
    case TColourModel::Rgb:
      if (!fits) return true;
      // A kept profile travels with unconverted pixels, even if it is sRGB. Otherwise an sRGB
      // profile is dropped, as converting from it would change nothing.
      if (policy.KeepColours)
        keep.assign(embedded.begin(), embedded.end());
      else if (!IsSrgbProfile(embedded))
        apply.assign(embedded.begin(), embedded.end());
      return true;
    case TColourModel::Grey:
      // KeepColours has no say here: the output lines are RGB, which a grey profile could not
      // describe.
      if (fits) apply.assign(embedded.begin(), embedded.end());
      return true;
    case TColourModel::Lab:
      return true;
  }
  return true;
}

namespace {

// OpenInFile's only message is the one for a line buffer that cannot be had.
class TReasonHost : public TMessageHost {
 public:
  void ShowMessage(const std::string& text) override { Text = text; }
  std::string Text;
};

// Adapts TVorel to the decoder's side of TConvertedImage. Construction only applies the header;
// the file is opened in OpenLines.
class TSixteenBitSpecified final : public TConvertedImage {
 public:
  TSixteenBitSpecified(const std::string& path, TImageHeader header) {
    inner_.FileName = path;
    ApplyHeader(inner_, std::move(header));
    Width = inner_.Width;
    Height = inner_.Height;
    // Both kinds store 16-bit samples big-endian; a Kolor Raw file's fourth is not colour.
    Format.Model = TColourModel::Rgb;
    Format.Bits = 16;
    Format.Samples = inner_.Channels;
    Format.BigEndian = true;
  }
  std::string_view FormatName() const override {
    return inner_.Kind == fkKro ? "Kolor Raw file" : "raw file";
  }

 protected:
  bool OpenLines(const std::string& path, std::string& why) override {
    TReasonHost host;
    if (OpenInFile(inner_, path, host)) return true;
    why = host.Text;
    return false;
  }
  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override {
    // A line cut short by the end of the file counts as missing.
    if (ReadInLine(inner_, line) != inner_.LineSize) {
      why = inner_.ReadFailure;
      return false;
    }
    // `samples` has room for Width * Channels * 2 bytes, so LineSize must not exceed that: 600
    // bytes for 100 pixels of 3 channels.
    std::memcpy(samples, inner_.InBuffer.get(), static_cast<std::size_t>(inner_.LineSize));
    return true;
  }
  void CloseLines() override { CloseInFile(inner_); }

 private:
  TVorel inner_;
};

}  // namespace

std::unique_ptr<TConvertedImage> SixteenBitSpecified(const std::string& path, TImageHeader header) {
  return std::make_unique<TSixteenBitSpecified>(path, std::move(header));
}

TImageHeader DecodedHeader(const std::string& path, std::unique_ptr<TConvertedImage> image,
                           std::vector<uint8_t> keptProfile) {
  TImageHeader header;
  header.FileSize = GetFileSize64(path);
  header.Kind = fkDecoded;
  header.Width = image->SeenWidth();
  header.Height = image->SeenHeight();
  header.BitsPerSample = 8;
  header.Channels = 3;
  header.BytesPerPixel = 3;
  header.IccProfile = std::move(keptProfile);
  // Moved last, because the seen size above is still read from `image`.
  header.Decoded = std::move(image);
  return header;
}

}  // namespace ardentile
