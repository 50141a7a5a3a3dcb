#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/PixelPyramid.h"
#include "layouts/OutputSink.h"

namespace ardentile {

// --skip-blanks: a tile all of whose pixels lie within `threshold` of the background in
// every channel (or, with alpha, are transparent to within it) is not written. Viewers of
// the peers' trees get a 404 there and show a gap; our pages read the skipped tiles' paths
// from their data script and draw the background there without asking for them.
bool IsBlankTile(const TCutTile& tile, const std::array<uint8_t, 3>& background, int threshold);

// The line our pages read the skipped tiles from, after the data script's own: their paths
// in the output, and the colour drawn there ("transparent" for tiles with alpha).
std::string BlankTilesScript(const std::vector<std::string>& paths,
                             const std::array<uint8_t, 3>& background, bool alpha);

// Passes every write on, the data script with `script` added at its end.
class TBlankNotingSink final : public TOutputSink {
 public:
  TBlankNotingSink(TOutputSink& inner, std::string script)
      : inner_(inner), script_(std::move(script)) {}
  void Write(const std::string& path, std::span<const uint8_t> bytes) override;
  void Commit() override { inner_.Commit(); }

 private:
  TOutputSink& inner_;
  std::string script_;
};

}  // namespace ardentile
