#include "engine/BaseLevelCut.h"

#include <cstring>
#include <vector>

#include "engine/StripFiles.h"
#include "engine/TileEncoder.h"
#include "engine/TilingJob.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

class TCut {
 public:
  TCut(TTilingJob& job, uint32_t cols, uint32_t rows, const TTileNamer& tileName)
      : job_(job),
        vorel_(job.Vorel()),
        cols_(cols),
        rows_(rows),
        tileName_(tileName),
        strips_(cols),
        names_(cols),
        segment_(static_cast<std::size_t>(job.TileWidth) * 3) {}

  void Run() {
    const uint32_t height = vorel_.Height;
    StartRow(0);
    uint32_t y = 0;
    uint32_t k = 1;
    while (y < height) {
      job_.SetStatus("Exporting row " + FormatGrouped(k) + "/" + FormatGrouped(rows_) +
                     " (Image lines to process: " + FormatGrouped(height - y) + ")");
      job_.Host().PumpEvents();
      if (job_.StopRequested) break;
      if (ReadInLine(vorel_, y) == 0) {
        job_.Host().ShowMessage("Read file error");
        break;
      }
      SplitLine();
      ++y;
      if (y == static_cast<uint64_t>(k) * job_.TileHeight) {
        ++k;
        FinishCompletedRow(k - 1);
        job_.SetStatus("Creating row tiles");
        if (y < height) StartRow(k - 1);
      }
    }
    const bool stopped = job_.StopRequested;
    if (stopped) {
      job_.SetBarPosition(0, 0);
      job_.SetStatus("Aborting...");
    }
    for (uint32_t n = 1; n <= cols_; ++n) {
      if (!strips_.IsOpen(n - 1)) continue;
      strips_.Close(n - 1);
      if (stopped) continue;
      job_.SetStatus("Converting X=" + FormatGrouped(n) + " Y=" + FormatGrouped(k) + " to " +
                     job_.OutputFormat);
      EncodeTile(names_[n - 1], ColumnWidth(n), RowHeight(k));
      job_.SetBarPosition(0, n + static_cast<int64_t>(k - 1) * cols_);
    }
  }

 private:
  uint16_t ColumnWidth(uint32_t n) const {
    const uint32_t rest = vorel_.Width % job_.TileWidth;
    return static_cast<uint16_t>(n == cols_ && rest != 0 ? rest : job_.TileWidth);
  }
  uint16_t RowHeight(uint32_t m) const {
    const uint32_t rest = vorel_.Height % job_.TileHeight;
    return static_cast<uint16_t>(m == rows_ && rest != 0 ? rest : job_.TileHeight);
  }

  void StartRow(uint32_t row) {
    for (uint32_t c = 0; c < cols_; ++c) {
      names_[c] = tileName_(c, row);
      strips_.Create(c, names_[c] + ".raw");
    }
  }

  // Every pixel of the line goes to exactly one strip file, as red, green, blue.
  void SplitLine() {
    const uint8_t* line = vorel_.InBuffer.get();
    const uint32_t bytesPerPixel = vorel_.BytesPerPixel;
    for (uint32_t c = 0; c < cols_; ++c) {
      const uint32_t width = ColumnWidth(c + 1);
      const uint8_t* source = line + static_cast<std::size_t>(c) * job_.TileWidth * bytesPerPixel;
      if (bytesPerPixel == 3) {
        strips_.Append(c, source, static_cast<std::size_t>(width) * 3);
        continue;
      }
      uint8_t* out = segment_.data();
      for (uint32_t x = 0; x < width; ++x, source += bytesPerPixel, out += 3)
        std::memcpy(out, source, 3);
      strips_.Append(c, segment_.data(), static_cast<std::size_t>(width) * 3);
    }
  }

  void FinishCompletedRow(uint32_t row) {
    for (uint32_t n = 1; n <= cols_; ++n) {
      strips_.Close(n - 1);
      if (job_.StopRequested) continue;  // the rest of the row stays as strip files
      job_.SetStatus("Converting tile to " + job_.OutputFormat + " (X=" + FormatGrouped(n) + "/" +
                     FormatGrouped(cols_) + " Y=" + FormatGrouped(row) + "/" +
                     FormatGrouped(rows_) + ")");
      EncodeTile(names_[n - 1], ColumnWidth(n), RowHeight(row));
      job_.SetBarPosition(0, n + static_cast<int64_t>(row - 1) * cols_);
      job_.Host().PumpEvents();
    }
  }

  TTilingJob& job_;
  TVorel& vorel_;
  uint32_t cols_;
  uint32_t rows_;
  const TTileNamer& tileName_;
  TStripFiles strips_;
  std::vector<std::string> names_;
  std::vector<uint8_t> segment_;
};

}  // namespace

void CutBaseLevel(TTilingJob& job, uint32_t cols, uint32_t rows, const TTileNamer& tileName) {
  TCut(job, cols, rows, tileName).Run();
}

}  // namespace ardentile
