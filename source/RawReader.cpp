// Headerless raw files: no signature, so the .raw extension decides; the dimensions come from
// the caller's question, as for the window. 16-bit ones are narrowed to 8 bits.
#include "source/DecodedImage.h"
#include "source/InputReader.h"

namespace ardentile {

namespace {

class TRawReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "headerless raw (.raw)"; }
  bool Recognises(std::span<const uint8_t>) const override { return false; }
  std::vector<std::string_view> Extensions() const override { return {".RAW"}; }
  bool ExtensionDecides() const override { return true; }
  TInFileKind Kind() const override { return fkRaw; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider& rawInfo,
                                         const TInputPolicy&) const override {
    std::optional<TImageHeader> header = RawHeader(path, host, rawInfo);
    if (header && header->BitsPerSample == 16)
      return DecodedHeader(path, SixteenBitSpecified(path, std::move(*header)));
    return header;
  }
};

}  // namespace

const TInputReader& RawInputReader() {
  static const TRawReader reader;
  return reader;
}

}  // namespace ardentile
