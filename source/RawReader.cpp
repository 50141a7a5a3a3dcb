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
  void ReadHeader(TVorel& vorel, TMessageHost& host, TRawInfoProvider& rawInfo,
                  const TInputPolicy&) const override {
    ReadRawInfo(vorel, host, rawInfo);
    if (vorel.Valid && vorel.BitsPerSample == 16) AcceptDecoded(vorel, SixteenBitSpecified(vorel));
  }
};

}  // namespace

const TInputReader& RawInputReader() {
  static const TRawReader reader;
  return reader;
}

}  // namespace ardentile
