#include "engine/BaseLevelCut.h"

#include <cstring>
#include <vector>

#include "engine/StripFiles.h"
#include "engine/TileEncoder.h"
#include "engine/TilingJob.h"
#include "engine/WorkerPool.h"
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

  bool Run() {
    const uint32_t height = vorel_.Height;
    bool readFailed = false;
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
        readFailed = true;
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
    // The last, partial tile row: its strips are encoded unless Stop was found.
    std::vector<uint32_t> open;
    for (uint32_t n = 1; n <= cols_; ++n) {
      if (!strips_.IsOpen(n - 1)) continue;
      strips_.Close(n - 1);
      open.push_back(n);
    }
    // After a failed read the rest of the image is unknown: nothing more is tiled, and the
    // strips of the row being read stay as they are, as after a stop.
    if (stopped || readFailed) return !readFailed;
    EncodeInOrder(
        open, k,
        [&](uint32_t n) {
          job_.SetStatus("Converting X=" + FormatGrouped(n) + " Y=" + FormatGrouped(k) + " to " +
                         job_.OutputFormat);
        },
        [&](uint32_t n) {
          job_.SetBarPosition(0, n + static_cast<int64_t>(k - 1) * cols_);
          return true;
        });
    return true;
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

  // Encodes the given columns of a tile row in order: the JPEG work runs ahead on the
  // workers, while statuses, progress, files and Stop stay on this thread in sequence.
  // `after` returns false to leave the remaining strips unencoded.
  template <typename Before, typename After>
  void EncodeInOrder(const std::vector<uint32_t>& columns, uint32_t row, Before before,
                     After after) {
    TOrderedResults<std::vector<uint8_t>> results(job_.Pool(), 2 * job_.Pool().Workers() + 2);
    std::size_t submitted = 0;
    for (const uint32_t n : columns) {
      before(n);
      for (; submitted < columns.size() && results.HasRoom(); ++submitted) {
        const uint32_t column = columns[submitted];
        results.Add([name = names_[column - 1], width = ColumnWidth(column),
                     height = RowHeight(row)] { return EncodeStrip(name, width, height); });
      }
      StoreTile(names_[n - 1], results.Take());
      job_.CountTileWritten();
      if (!after(n)) return;  // the rest stay as strip files
    }
  }

  void FinishCompletedRow(uint32_t row) {
    std::vector<uint32_t> columns;
    for (uint32_t n = 1; n <= cols_; ++n) {
      strips_.Close(n - 1);
      columns.push_back(n);
    }
    if (job_.StopRequested) return;
    EncodeInOrder(
        columns, row,
        [&](uint32_t n) {
          job_.SetStatus("Converting tile to " + job_.OutputFormat + " (X=" + FormatGrouped(n) +
                         "/" + FormatGrouped(cols_) + " Y=" + FormatGrouped(row) + "/" +
                         FormatGrouped(rows_) + ")");
        },
        [&](uint32_t n) {
          job_.SetBarPosition(0, n + static_cast<int64_t>(row - 1) * cols_);
          job_.Host().PumpEvents();
          return !job_.StopRequested;
        });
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

bool CutBaseLevel(TTilingJob& job, uint32_t cols, uint32_t rows, const TTileNamer& tileName) {
  return TCut(job, cols, rows, tileName).Run();
}

}  // namespace ardentile
