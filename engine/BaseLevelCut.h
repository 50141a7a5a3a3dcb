#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ardentile {

class TTileLevels;

// Name (path without extension) of full-resolution tile (column, row), both from 0.
using TTileNamer = std::function<std::string(uint32_t column, uint32_t row)>;

// Cuts the full-resolution level: reads every source line once, appends each column's
// part to that column's strip file and encodes a tile row's strips as soon as the row is
// complete. Returns when the source is exhausted, a read failed (shown through the host's
// ReadFailed, the row being read left as strips; the result is then false) or Stop was
// found.
bool CutBaseLevel(TTileLevels& job, uint32_t cols, uint32_t rows, const TTileNamer& tileName);

}  // namespace ardentile
