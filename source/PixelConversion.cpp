/*
 * Turns decoded lines into 8-bit RGB or RGBA in stages, skipping those the format does not need.
 * Convert first has Normalise rewrite the samples into normalised_, then the transform writes
 * three colour samples a pixel into colour_, still at the source depth. Last, each pixel is
 * narrowed and either stored with its alpha or blended. Both buffers are reused from line to line,
 * so one converter cannot work on two lines at once.
 */
#include "source/PixelConversion.h"

#include <algorithm>
#include <cstring>

namespace ardentile {

namespace {

// Copies the bytes because p need not be aligned for a 16-bit read.
uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Store16(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, 2);
}

// Sample i of a line as 8 bits.
uint8_t Sample8(const uint8_t* line, std::size_t i, bool sixteen) {
  return sixteen ? To8Bits(Load16(line + 2 * i)) : line[i];
}

// Adding 127 before the division rounds to nearest: colour 200 at alpha 128 over 255 gives (25600
// + 32385 + 127) / 255 = 227.
uint8_t Over(uint8_t colour, uint8_t alpha, uint8_t background) {
  return static_cast<uint8_t>(
      (uint32_t{colour} * alpha + uint32_t{background} * (255u - alpha) + 127u) / 255u);
}

}  // namespace

TPixelConverter::TPixelConverter(const TLineFormat& format, uint32_t width,
                                 std::unique_ptr<TColourTransform> transform, bool keepAlpha,
                                 const std::array<uint8_t, 3>& background)
    : format_(format),
      width_(width),
      transform_(std::move(transform)),
      keepAlpha_(keepAlpha),
      background_(background),
      normalise_((format.Bits == 16 && format.BigEndian) ||
                 (format.MinIsWhite && format.Model == TColourModel::Grey) ||
                 (format.InvertedInk && format.Model == TColourModel::Cmyk) ||
                 (format.Premultiplied && format.AlphaIndex >= 0)) {
  // The buffers are sized once for a full line, so Convert allocates nothing itself. When
  // normalise_ is false, normalised_ stays empty and Convert reads the caller's line directly.
  const std::size_t sampleBytes = format.Bits / 8u;
  if (normalise_) normalised_.resize(std::size_t{width} * format.Samples * sampleBytes);
  if (transform_) colour_.resize(std::size_t{width} * 3 * sampleBytes);
}

TPixelConverter::~TPixelConverter() = default;

// Machine byte order, 0 as black or no ink, colour not multiplied by alpha: the form the
// transform and the rest of Convert take.
void TPixelConverter::Normalise(const uint8_t* in, uint8_t* out) const {
  const bool sixteen = format_.Bits == 16;
  const std::size_t count = std::size_t{width_} * format_.Samples;
  if (!sixteen) {
    std::memcpy(out, in, count);
  } else if (format_.BigEndian) {
    for (std::size_t i = 0; i < count; ++i)
      Store16(out + 2 * i, static_cast<uint16_t>(in[2 * i] << 8 | in[2 * i + 1]));
  } else {
    std::memcpy(out, in, count * 2);
  }
  const uint32_t top = sixteen ? 65535u : 255u;
  // Both helpers work in `out`, where the samples already have the machine's byte order.
  const auto get = [&](std::size_t i) -> uint32_t {
    return sixteen ? Load16(out + 2 * i) : out[i];
  };
  const auto put = [&](std::size_t i, uint32_t v) {
    if (sixteen)
      Store16(out + 2 * i, static_cast<uint16_t>(v));
    else
      out[i] = static_cast<uint8_t>(v);
  };
  const int channels = ColourChannels(format_.Model);
  const bool invert = (format_.MinIsWhite && format_.Model == TColourModel::Grey) ||
                      (format_.InvertedInk && format_.Model == TColourModel::Cmyk);
  const bool unmultiply = format_.Premultiplied && format_.AlphaIndex >= 0;
  for (uint32_t x = 0; x < width_; ++x) {
    const std::size_t first = std::size_t{x} * format_.Samples;
    const uint32_t alpha =
        unmultiply ? get(first + static_cast<std::size_t>(format_.AlphaIndex)) : top;
    for (int c = 0; c < channels; ++c) {
      uint32_t v = get(first + static_cast<std::size_t>(c));
      if (invert) v = top - v;
      // Colour above its alpha would divide to more than full scale, hence the min; alpha 0 has no
      // colour to recover and gives 0. In 8 bits, 64 stored at alpha 128 becomes (64 × 255 + 64) /
      // 128 = 128. The largest 16-bit product plus its rounding still fits 32 bits.
      if (unmultiply) v = alpha == 0 ? 0 : std::min(top, (v * top + alpha / 2) / alpha);
      put(first + static_cast<std::size_t>(c), v);
    }
  }
}

void TPixelConverter::Convert(const uint8_t* in, uint8_t* out) {
  const bool sixteen = format_.Bits == 16;
  const uint8_t* samples = in;
  if (normalise_) {
    Normalise(in, normalised_.data());
    samples = normalised_.data();
  }
  // Where the red, green and blue of pixel x are: the transform's output, or the samples.
  const uint8_t* colour = samples;
  std::size_t stride = format_.Samples;
  std::array<std::size_t, 3> index{0, 1, 2};
  if (transform_) {
    transform_->Apply(samples, colour_.data(), width_);
    colour = colour_.data();
    stride = 3;
  } else if (format_.Model == TColourModel::Grey) {
    // Without a transform, grey repeats its one colour sample for red, green and blue.
    index = {0, 0, 0};
  }
  const bool alpha = format_.AlphaIndex >= 0;
  const std::size_t alphaIndex = alpha ? static_cast<std::size_t>(format_.AlphaIndex) : 0;
  for (uint32_t x = 0; x < width_; ++x) {
    const std::size_t at = std::size_t{x} * stride;
    uint8_t r = Sample8(colour, at + index[0], sixteen);
    uint8_t g = Sample8(colour, at + index[1], sixteen);
    uint8_t b = Sample8(colour, at + index[2], sixteen);
    // The transform's output has no alpha, so this indexes `samples` with the format's own stride:
    // in RGBA, pixel 2 has its alpha at 2 × 4 + 3 = 11, while its transformed colour starts at 6.
    const uint8_t a =
        alpha ? Sample8(samples, std::size_t{x} * format_.Samples + alphaIndex, sixteen) : 255;
    if (keepAlpha_) {
      out[0] = r;
      out[1] = g;
      out[2] = b;
      out[3] = a;
      out += 4;
      continue;
    }
    // Blending at 255 would return the colour unchanged, so opaque pixels skip it.
    if (a != 255) {
      r = Over(r, a, background_[0]);
      g = Over(g, a, background_[1]);
      b = Over(b, a, background_[2]);
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out += 3;
  }
}

}  // namespace ardentile
