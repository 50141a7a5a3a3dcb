// Kolor Raw files through the specified header check; 16-bit ones are narrowed to 8 bits.
#include <cstring>

#include "source/DecodedImage.h"
#include "source/InputReader.h"

namespace ardentile {

namespace {

class TKroReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "Kolor Raw (.kro)"; }
  bool Recognises(std::span<const uint8_t> head) const override {
    return head.size() >= 3 && std::memcmp(head.data(), "KRO", 3) == 0;
  }
  std::vector<std::string_view> Extensions() const override { return {".KRO"}; }
  void ReadHeader(TVorel& vorel, TMessageHost& host, TRawInfoProvider&,
                  const TInputPolicy&) const override {
    ReadKroHeader(vorel, host);
    if (vorel.Valid && vorel.BitsPerSample == 16) AcceptDecoded(vorel, SixteenBitSpecified(vorel));
  }
};

}  // namespace

const TInputReader& KroInputReader() {
  static const TKroReader reader;
  return reader;
}

}  // namespace ardentile
