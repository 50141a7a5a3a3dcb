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
    // The length is tested first, so memcmp does not read past a head shorter than three bytes.
    return head.size() >= 3 && std::memcmp(head.data(), "KRO", 3) == 0;
  }
  std::vector<std::string_view> Extensions() const override { return {".KRO"}; }
  TInFileKind Kind() const override { return fkKro; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider&, const TInputPolicy&) const override {
    std::optional<TImageHeader> header = KroHeader(path, host);
    // An empty header, meaning a refusal, falls through and is returned as it is, like one of
    // another depth. A 16-bit header is moved into the converting image, so it must not be used
    // afterwards.
    if (header && header->BitsPerSample == 16)
      return DecodedHeader(path, SixteenBitSpecified(path, std::move(*header)));
    return header;
  }
};

}  // namespace

// The static object outlives the pointer that InputReaders() keeps to it.
const TInputReader& KroInputReader() {
  static const TKroReader reader;
  return reader;
}

}  // namespace ardentile
