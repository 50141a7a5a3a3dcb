#include "engine/BaseLevelCut.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/JobPart.h"
#include "engine/LineFeed.h"
#include "engine/StripFiles.h"
#include "engine/TileCheck.h"
#include "engine/TileEncoder.h"
#include "engine/TileLevels.h"
#include "engine/WorkerPool.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

constexpr std::size_t kReadAheadLines = 64;

class TCut {
 public:
  TCut(TTileLevels& job, uint32_t cols, uint32_t rows, const TTileNamer& tileName)
      : job_(job),
        vorel_(job.Vorel()),
        cols_(cols),
        rows_(rows),
        tileName_(tileName),
        strips_(job.Store(), cols),
        names_(cols),
        need_(cols, true),
        segment_(static_cast<std::size_t>(job.TileWidth) * 3),
        feed_(
            job.Pool(), static_cast<std::size_t>(vorel_.LineSize),
            [this](uint32_t line, uint8_t* into, std::string& failure) {
              if (ReadInLine(vorel_, line, into) != 0) return true;
              failure = ReadFailureText(vorel_);
              return false;
            },
            [this](const uint8_t* line) { SplitLine(line); }) {
    // Lines read ahead, also while the row before is encoded: 64 at most (and 64 MiB), so
    // that a source cut short or failing while the job runs still fails within the tile row
    // being read, as it does when read line by line.
    const auto lineBytes = static_cast<std::size_t>(vorel_.LineSize);
    const std::size_t lines = std::min<std::size_t>(kReadAheadLines, job.TileHeight);
    feed_.Reserve(std::min<std::size_t>(std::size_t{64} << 20, lineBytes * lines));
  }

  bool Run() {
    const TJobPart& part = job_.Part();
    const TRowBand band =
        part.IsShard() ? ShardBand(rows_, part.Shard, part.Shards) : TRowBand{0, rows_};
    const auto endLine = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(band.End) * job_.TileHeight, vorel_.Height));
    row_ = NextRowToCut(band.First, band.End) + 1;
    if (row_ - 1 == band.End) return true;
    line_ = (row_ - 1) * job_.TileHeight;
    if (!MoveTo(line_)) return ReportReadFailure();
    StartRow();
    const bool readFailed = !CutLines(band.End, endLine);
    DrainFeed();
    const bool stopped = job_.Stopped();
    if (stopped) {
      job_.SetBarPosition(0, 0);
      job_.SetStatus("Aborting...");
    }
    const std::vector<uint32_t> open = CloseOpenStrips();
    // After a failed read the rest of the image is unknown: nothing more is tiled, and the
    // strips of the row being read stay as they are, as after a stop.
    if (stopped || readFailed) return !readFailed;
    EncodeLastRow(open);
    return true;
  }

 private:
  enum class TRowStart { Started, BandEnded, ReadFailed };

  // Shows why the source could not be read; false, for the caller to return.
  bool ReportReadFailure() { return ReportReadFailure(ReadFailureText(vorel_)); }
  bool ReportReadFailure(const std::string& reason) {
    job_.ReadFailed(reason);
    return false;
  }

  // Where the lines read ahead from line_ end: the band's end, or when resuming, where rows
  // may be passed over unread, the row's end, so that the source is never read past a line
  // the cut goes to next.
  uint32_t FeedEnd(uint32_t endLine) const {
    if (!job_.Part().Resume) return endLine;
    return std::min<uint32_t>(endLine, row_ * job_.TileHeight);
  }

  // The lines read ahead are used or dropped; the source is where the reading left it.
  void DrainFeed() {
    if (!feed_.Running()) return;
    feed_.Drain();
    nextLine_ = feed_.NextUnread();
  }

  // Reads the lines from line_ on into the strips, encoding each tile row as it completes,
  // until endLine, the band's end or Stop. False when a read failed (shown through the host).
  bool CutLines(uint32_t bandEnd, uint32_t endLine) {
    while (line_ < endLine) {
      job_.SetStatus("Exporting row " + FormatGrouped(row_) + "/" + FormatGrouped(rows_) +
                     " (Image lines to process: " + FormatGrouped(vorel_.Height - line_) + ")");
      job_.Pump();
      if (job_.Stopped()) return true;
      if (!feed_.Running()) {
        feedEnd_ = FeedEnd(endLine);
        feed_.Start(line_, feedEnd_);
      }
      if (!feed_.Take(line_)) return ReportReadFailure(feed_.Failure());
      ++line_;
      if (line_ != static_cast<uint64_t>(row_) * job_.TileHeight) continue;
      ++row_;
      // The next row's lines are read on meanwhile, unless the feed ends with this row.
      if (line_ >= feedEnd_)
        DrainFeed();
      else
        feed_.Settle();
      FinishCompletedRow(row_ - 1);
      job_.SetStatus("Creating row tiles");
      if (line_ >= endLine) return true;
      const TRowStart start = StartNextRow(bandEnd);
      if (start == TRowStart::ReadFailed) return ReportReadFailure();
      if (start == TRowStart::BandEnded) return true;
    }
    return true;
  }

  // Starts the tile row row_ once the one before it is cut. Rows whose tiles are all in place
  // already are passed over, their lines unread.
  TRowStart StartNextRow(uint32_t bandEnd) {
    const uint32_t next = job_.Stopped() ? row_ - 1 : NextRowToCut(row_ - 1, bandEnd);
    if (next == bandEnd) return TRowStart::BandEnded;
    if (next != row_ - 1) {
      DrainFeed();
      row_ = next + 1;
      line_ = next * job_.TileHeight;
      if (!MoveTo(line_)) return TRowStart::ReadFailed;
    }
    if (job_.Stopped()) NeedsOf(row_ - 1);
    StartRow();
    return TRowStart::Started;
  }

  // Closes the strips still open: those of the last, partial tile row. Their columns, from 1.
  std::vector<uint32_t> CloseOpenStrips() {
    std::vector<uint32_t> open;
    for (uint32_t n = 1; n <= cols_; ++n)
      if (strips_.IsOpen(n - 1)) open.push_back(n);
    strips_.CloseAll(job_.Pool());
    return open;
  }

  // The last, partial tile row: all its strips are encoded, Stop no longer looked at.
  void EncodeLastRow(const std::vector<uint32_t>& columns) {
    EncodeInOrder(
        columns, row_,
        [&](uint32_t n) {
          job_.SetStatus("Converting X=" + FormatGrouped(n) + " Y=" + FormatGrouped(row_) + " to " +
                         job_.OutputFormat);
        },
        [&](uint32_t n) {
          job_.SetBarPosition(0, n + static_cast<int64_t>(row_ - 1) * cols_);
          return true;
        });
  }

  uint16_t TileColumnWidth(uint32_t n) const {
    const uint32_t rest = vorel_.Width % job_.TileWidth;
    return static_cast<uint16_t>(n == cols_ && rest != 0 ? rest : job_.TileWidth);
  }
  uint16_t TileRowHeight(uint32_t m) const {
    const uint32_t rest = vorel_.Height % job_.TileHeight;
    return static_cast<uint16_t>(m == rows_ && rest != 0 ? rest : job_.TileHeight);
  }

  // Names the tiles of a row and works out which of them this run makes: all of them, or
  // when resuming those not complete on disk. Whether any is left to make.
  bool NeedsOf(uint32_t row) {
    bool any = false;
    for (uint32_t c = 0; c < cols_; ++c) {
      names_[c] = tileName_(c, row);
      need_[c] = !job_.Part().Resume ||
                 !LooksLikeWholeTile(job_.Store(), job_.InStore(names_[c] + ".jpg"), "jpeg");
      any = any || need_[c];
    }
    return any;
  }

  // The first row from `row` on, before `end`, that has tiles to make, with NeedsOf done
  // for it; end when there is none.
  uint32_t NextRowToCut(uint32_t row, uint32_t end) {
    for (; row < end; ++row) {
      if (NeedsOf(row)) return row;
      job_.SetBarPosition(0, static_cast<int64_t>(row + 1) * cols_);
    }
    return end;
  }

  // Makes `line` the next one read: by a seek where the source allows, else by reading
  // through the lines before it.
  bool MoveTo(uint32_t line) {
    if (line == nextLine_) return true;
    if (SeekInLine(vorel_, line)) {
      nextLine_ = line;
      return true;
    }
    for (; nextLine_ < line; ++nextLine_)
      if (ReadInLine(vorel_, nextLine_) == 0) return false;
    return nextLine_ == line;
  }

  // Creates the strip files of the row NeedsOf named, for the tiles this run makes.
  void StartRow() {
    for (uint32_t c = 0; c < cols_; ++c)
      if (need_[c]) strips_.Create(c, job_.InStore(names_[c] + ".raw"));
  }

  // Every pixel of the line goes to exactly one strip file, as red, green, blue.
  void SplitLine(const uint8_t* line) {
    const uint32_t bytesPerPixel = vorel_.BytesPerPixel;
    for (uint32_t c = 0; c < cols_; ++c) {
      if (!need_[c]) continue;
      const uint32_t width = TileColumnWidth(c + 1);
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
    TOrderedResults<TStagedTile> results(job_.Pool(), 2 * job_.Pool().Workers() + 2);
    std::size_t submitted = 0;
    for (const uint32_t n : columns) {
      before(n);
      for (; submitted < columns.size() && results.HasRoom(); ++submitted) {
        const uint32_t column = columns[submitted];
        const std::string& name = names_[column - 1];
        results.Add([&store = job_.Store(), tiles = job_.TileStore(), name = job_.InStore(name),
                     path = name + ".jpg", width = TileColumnWidth(column),
                     height = TileRowHeight(row), &jpeg = job_.Jpeg] {
          return TStagedTile::Stage(tiles, name + ".jpg", path,
                                    EncodeTile(store, name, width, height, jpeg));
        });
      }
      TStagedTile tile = results.Take();
      StoreTile(job_.Sink(), tile, job_.Store(), job_.InStore(names_[n - 1]));
      job_.CountTileWritten();
      if (!after(n)) return;  // the rest stay as strip files
    }
  }

  void FinishCompletedRow(uint32_t row) {
    std::vector<uint32_t> columns;
    for (uint32_t n = 1; n <= cols_; ++n)
      if (need_[n - 1]) columns.push_back(n);
    // Only the row's strips are open.
    strips_.CloseAll(job_.Pool());
    if (job_.Stopped()) return;
    EncodeInOrder(
        columns, row,
        [&](uint32_t n) {
          job_.SetStatus("Converting tile to " + job_.OutputFormat + " (X=" + FormatGrouped(n) +
                         "/" + FormatGrouped(cols_) + " Y=" + FormatGrouped(row) + "/" +
                         FormatGrouped(rows_) + ")");
        },
        [&](uint32_t n) {
          job_.SetBarPosition(0, n + static_cast<int64_t>(row - 1) * cols_);
          job_.Pump();
          return !job_.Stopped();
        });
  }

  TTileLevels& job_;
  TVorel& vorel_;
  uint32_t cols_;
  uint32_t rows_;
  const TTileNamer& tileName_;
  TStripFiles strips_;
  std::vector<std::string> names_;
  std::vector<bool> need_;
  uint32_t feedEnd_ = 0;          // the line the feed's reading ahead stops at
  uint32_t nextLine_ = 0;         // the line a plain ReadInLine of the source delivers next
  uint32_t row_ = 0;              // the tile row being cut, from 1 as the statuses show it
  uint32_t line_ = 0;             // the next line of the image to cut
  std::vector<uint8_t> segment_;  // the split's, for pixels of more than 3 bytes
  // Last: the lines it reads ahead go to the members above.
  TLineFeed feed_;
};

}  // namespace

bool CutBaseLevel(TTileLevels& job, uint32_t cols, uint32_t rows, const TTileNamer& tileName) {
  return TCut(job, cols, rows, tileName).Run();
}

}  // namespace ardentile
