#include "engine/PixelPyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ardentile {
namespace {

uint32_t BandLinesOf(const TPyramidPlan& plan, const TLevelPlan& level) {
  return std::min(plan.TileSize + 2 * plan.Overlap, level.Height);
}

uint32_t HalfLinesOf(const THalvingKernel& kernel) {
  return static_cast<uint32_t>(kernel.Weights.size()) + 1;
}

// Halves round up; values are never negative once clamped.
uint8_t ToByte(float value) {
  return static_cast<uint8_t>(static_cast<int>(std::clamp(value, 0.0f, 255.0f) + 0.5f));
}

// Float pixels (alpha premultiplied when there is alpha) to 8-bit pixels as stored.
void ToBytes(const float* values, std::size_t pixels, int channels, uint8_t* bytes) {
  if (channels == 3) {
    for (std::size_t i = 0; i < pixels * 3; ++i) bytes[i] = ToByte(values[i]);
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    const float* v = values + i * 4;
    const uint8_t alpha = ToByte(v[3]);
    const float scale = alpha == 0 ? 0.0f : 255.0f / v[3];
    for (int c = 0; c < 3; ++c) bytes[i * 4 + c] = ToByte(v[c] * scale);
    bytes[i * 4 + 3] = alpha;
  }
}

void ToValues(const uint8_t* bytes, std::size_t pixels, int channels, float* values) {
  if (channels == 3) {
    for (std::size_t i = 0; i < pixels * 3; ++i) values[i] = bytes[i];
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    const float alpha = bytes[i * 4 + 3];
    for (int c = 0; c < 3; ++c) values[i * 4 + c] = bytes[i * 4 + c] * alpha / 255.0f;
    values[i * 4 + 3] = alpha;
  }
}

}  // namespace

TPixelPyramid::TPixelPyramid(const TPyramidPlan& plan, int channels, int filter,
                             std::array<uint8_t, 3> background, TTileOut out)
    : plan_(plan),
      channels_(channels),
      kernel_(HalvingKernel(filter)),
      background_(background),
      out_(std::move(out)) {
  levels_.resize(plan.Levels.size());
  for (std::size_t k = 0; k < levels_.size(); ++k) {
    TLevel& level = levels_[k];
    level.Plan = &plan.Levels[k];
    level.BandLines = BandLinesOf(plan, *level.Plan);
    level.Band.resize(level.BandLines * LineBytes(level));
    if (k + 1 == levels_.size()) continue;
    const std::size_t below = std::size_t{plan.Levels[k + 1].Width} * channels;
    if (k == 0) level.Values.resize(LineBytes(level));
    level.HalfLines = HalfLinesOf(kernel_);
    level.Half.resize(level.HalfLines * below);
    level.Down.resize(below);
    level.Rows.resize(kernel_.Weights.size());
  }
}

uint64_t TPixelPyramid::MemoryBound(const TPyramidPlan& plan, int channels, int filter) {
  const THalvingKernel kernel = HalvingKernel(filter);
  uint64_t bytes = 0;
  for (std::size_t k = 0; k < plan.Levels.size(); ++k) {
    const uint64_t line = uint64_t{plan.Levels[k].Width} * channels;
    bytes += BandLinesOf(plan, plan.Levels[k]) * line;
    if (k + 1 == plan.Levels.size()) continue;
    const uint64_t below = uint64_t{plan.Levels[k + 1].Width} * channels;
    if (k == 0) bytes += line * sizeof(float);
    bytes += (HalfLinesOf(kernel) + 1) * below * sizeof(float);
  }
  return bytes;
}

void TPixelPyramid::PushLine(const uint8_t* pixels) {
  Receive(0, pixels, nullptr);
}

void TPixelPyramid::Receive(uint32_t index, const uint8_t* bytes, const float* values) {
  TLevel& level = levels_[index];
  const uint32_t y = level.Received;
  const std::size_t width = level.Plan->Width;
  uint8_t* stored = level.Band.data() + (y % level.BandLines) * LineBytes(level);
  if (bytes != nullptr)
    std::memcpy(stored, bytes, LineBytes(level));
  else
    ToBytes(values, width, channels_, stored);

  const bool hasBelow = index + 1 < levels_.size();
  if (hasBelow) {
    if (values == nullptr) {
      ToValues(bytes, width, channels_, level.Values.data());
      values = level.Values.data();
    }
    const std::size_t below = std::size_t{levels_[index + 1].Plan->Width} * channels_;
    HalveAcross(kernel_, values, level.Plan->Width, channels_,
                level.Half.data() + (y % level.HalfLines) * below);
  }
  level.Received = y + 1;

  const TLevelPlan& plan = *level.Plan;
  while (level.NextTileRow < plan.Rows &&
         std::min<uint64_t>(uint64_t{level.NextTileRow + 1} * plan_.TileSize + plan_.Overlap,
                            plan.Height) <= level.Received)
    CutTileRow(level);

  if (!hasBelow) return;
  TLevel& next = levels_[index + 1];
  const int taps = static_cast<int>(kernel_.Weights.size());
  const int64_t last = static_cast<int64_t>(plan.Height) - 1;
  const std::size_t below = std::size_t{next.Plan->Width} * channels_;
  while (level.NextDown < next.Plan->Height) {
    const int64_t first = 2 * int64_t{level.NextDown} + kernel_.First;
    if (std::min<int64_t>(first + taps - 1, last) >= level.Received) break;
    for (int t = 0; t < taps; ++t) {
      const int64_t line = std::clamp<int64_t>(first + t, 0, last);
      level.Rows[t] = level.Half.data() + (line % level.HalfLines) * below;
    }
    HalveDown(kernel_, level.Rows.data(), below, level.Down.data());
    ++level.NextDown;
    Receive(index + 1, nullptr, level.Down.data());
  }
}

void TPixelPyramid::CutTileRow(TLevel& level) {
  const uint32_t row = level.NextTileRow++;
  const uint32_t levelIndex = static_cast<uint32_t>(&level - levels_.data());
  for (uint32_t column = 0; column < level.Plan->Columns; ++column) {
    const TTileBox box = TileBox(plan_, *level.Plan, column, row);
    TCutTile tile;
    tile.Level = levelIndex;
    tile.Column = column;
    tile.Row = row;
    tile.Channels = channels_;
    tile.Width = plan_.Padded ? plan_.TileSize : box.Width;
    tile.Height = plan_.Padded ? plan_.TileSize : box.Height;
    const std::size_t stride = std::size_t{tile.Width} * channels_;
    // Every byte is written below: no zero-filling first.
    tile.Pixels.reset(new uint8_t[stride * tile.Height]);
    tile.Size = stride * tile.Height;
    if (box.Width != tile.Width || box.Height != tile.Height) {
      for (std::size_t i = 0; i < std::size_t{tile.Width} * tile.Height; ++i) {
        uint8_t* p = &tile.Pixels[i * channels_];
        for (int c = 0; c < 3; ++c) p[c] = background_[c];
        if (channels_ == 4) p[3] = 0;
      }
    }
    for (uint32_t y = 0; y < box.Height; ++y) {
      const uint8_t* line = level.Band.data() + ((box.Y + y) % level.BandLines) * LineBytes(level);
      std::memcpy(tile.Pixels.get() + y * stride, line + std::size_t{box.X} * channels_,
                  std::size_t{box.Width} * channels_);
    }
    out_(std::move(tile));
  }
}

}  // namespace ardentile
