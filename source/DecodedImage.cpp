#include "source/DecodedImage.h"

#include <cstring>
#include <new>

namespace ardentile {

bool TConvertedImage::Open(const std::string& path, bool keepAlpha,
                           const std::array<uint8_t, 3>& background, std::string& why) {
  Close();
  std::unique_ptr<TColourTransform> transform;
  if (!Profile.empty()) {
    transform = TColourTransform::Create(Profile, Format.Model, Format.Bits, Format.Samples, why);
    if (!transform) return false;
  }
  try {
    samples_.resize(std::size_t{Width} * Format.Samples * (Format.Bits / 8u));
    converter_ = std::make_unique<TPixelConverter>(Format, Width, std::move(transform),
                                                   keepAlpha && HasAlpha(), background);
  } catch (const std::bad_alloc&) {
    why = "not enough memory for one line";
    return false;
  }
  if (!OpenLines(path, why)) {
    Close();
    return false;
  }
  return true;
}

bool TConvertedImage::ReadLine(uint32_t line, uint8_t* dst, std::string& why) {
  if (!converter_ || !ReadSamples(line, samples_.data(), why)) return false;
  converter_->Convert(samples_.data(), dst);
  return true;
}

void TConvertedImage::Close() {
  CloseLines();
  converter_.reset();
  std::vector<uint8_t>().swap(samples_);
}

bool SettleColour(std::span<const uint8_t> embedded, TColourModel model, const TInputPolicy& policy,
                  TVorel& vorel, std::vector<uint8_t>& apply, std::string& why) {
  apply.clear();
  vorel.IccProfile.clear();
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
      if (policy.KeepColours)
        vorel.IccProfile.assign(embedded.begin(), embedded.end());
      else if (!IsSrgbProfile(embedded))
        apply.assign(embedded.begin(), embedded.end());
      return true;
    case TColourModel::Grey:
      if (fits) apply.assign(embedded.begin(), embedded.end());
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

class TSixteenBitSpecified final : public TConvertedImage {
 public:
  explicit TSixteenBitSpecified(const TVorel& header) {
    inner_.FileName = header.FileName;
    inner_.FileSize = header.FileSize;
    inner_.Width = header.Width;
    inner_.Height = header.Height;
    inner_.BitsPerSample = header.BitsPerSample;
    inner_.Channels = header.Channels;
    inner_.BytesPerPixel = header.BytesPerPixel;
    inner_.Kind = header.Kind;
    inner_.Valid = true;
    Width = header.Width;
    // Both kinds store 16-bit samples big-endian; a Kolor Raw file's fourth is not colour.
    Format.Model = TColourModel::Rgb;
    Format.Bits = 16;
    Format.Samples = header.Channels;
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
    std::memcpy(samples, inner_.InBuffer.get(), static_cast<std::size_t>(inner_.LineSize));
    return true;
  }
  void CloseLines() override { CloseInFile(inner_); }

 private:
  TVorel inner_;
};

}  // namespace

std::unique_ptr<TDecodedImage> SixteenBitSpecified(const TVorel& vorel) {
  return std::make_unique<TSixteenBitSpecified>(vorel);
}

}  // namespace ardentile
