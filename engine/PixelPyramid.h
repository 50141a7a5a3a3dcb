#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/HalvingFilter.h"
#include "engine/PyramidSpan.h"
#include "engine/TileBuffers.h"
#include "engine/WorkerPool.h"
#include "layouts/Layout.h"

namespace ardentile {

// One tile cut from its level: 8-bit pixels, rows packed, padded where the layout pads.
struct TCutTile {
  uint32_t Level = 0;  // index into the plan's levels
  bool Whole = false;  // the whole level (the plan's WholeLevel), not one of its tiles
  uint32_t Column = 0;
  uint32_t Row = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  int Channels = 3;
  std::shared_ptr<uint8_t[]> Pixels;  // from the pyramid's TTileBuffers, mostly
  std::size_t Size = 0;
};

class TTaskChain;

// Every level of a pyramid from the full-resolution lines, given once each, top to bottom.
// Each level is made from the pixels of the level above (kept in float, alpha premultiplied)
// as they come, and is kept only as a band of lines: its current tile row with the overlap,
// and the few lines its halving still reads. Tiles are handed out as soon as their last line
// is known, level by level in row order. The plan's whole level is kept whole, and handed
// out as one more picture after its last tile row, by a builder whose span makes it all.
//
// Full-resolution lines are taken in bands of up to kBandLines (fewer for very wide
// images): a band's conversion and halvings, level by level, are shared out line by line
// over the worker pool, and its tiles cut tile by tile, in the very order a line-by-line
// run gives, by a worker while the caller reads the next band; the tiles are handed out on
// the caller's thread once that one is read. A band ends at each full-resolution
// tile row (where a job takes its state), at the last line, and once the last tile row of
// full resolution is cut, so that Done() is never late. Every value is made by the same
// operations whoever makes it: the pyramid does not depend on the number of threads nor on
// their order.
class TPixelPyramid {
 public:
  using TTileOut = std::function<void(TCutTile&&)>;
  // A line of the span's last level, unrounded: Width x channels floats.
  using TLineOut = std::function<void(uint32_t line, const float* values)>;

  // channels: 3 (RGB) or 4 (RGBA with alpha); background fills the padding of padded layouts
  // (transparent there when there is alpha).
  TPixelPyramid(const TPyramidPlan& plan, int channels, int filter,
                std::array<uint8_t, 3> background, TTileOut out);
  ~TPixelPyramid();
  TPixelPyramid(const TPixelPyramid&) = delete;
  TPixelPyramid& operator=(const TPixelPyramid&) = delete;
  // Makes the part of the pyramid the span gives (see TPyramidSpan).
  // pool: where the halvings are shared out; none, all on the caller's thread.
  TPixelPyramid(const TPyramidPlan& plan, int channels, int filter,
                std::array<uint8_t, 3> background, TPyramidSpan span, TTileOut out,
                TLineOut lines = {}, TWorkerPool* pool = nullptr);

  static constexpr uint32_t kBandLines = 16;
  // Bands of full resolution the caller may read while the workers make the ones before.
  static constexpr uint32_t kBandsAhead = 4;

  // The next line of full resolution: plan.Width pixels of `channels` bytes.
  void PushLine(const uint8_t* pixels);
  // Where the next line of full resolution goes, for a caller that reads it there itself,
  // then calls LineWritten: no copy between.
  uint8_t* NextLine() { return BandLine(levels_[0], linesIn_); }
  void LineWritten();
  // The next line of the entry level, unrounded (a merge's lines, from the shards).
  void PushValues(const float* values);
  // The next line the entry level takes.
  uint32_t LinesReceived() const { return linesIn_; }
  // Makes what the lines pushed so far give, ending the band early.
  void Flush();
  // Whether every tile and line of the span has been handed out.
  bool Done() const;
  const TPyramidSpan& Span() const { return span_; }
  // Tile rows of the level cut so far (with those before the span's band, which it never
  // cuts).
  uint32_t TileRowsCut(uint32_t level) const { return levels_[level].NextTileRow; }

  // The state between two lines, enough for another builder of the same plan and span to go
  // on from there as if it had been this one: counters and the lines still to be read.
  // Taking it ends the band (see Flush).
  std::vector<uint8_t> SaveState();
  // The same state handed out in pieces, in order, without a copy of it all.
  using TStateOut = std::function<void(const void* bytes, std::size_t size)>;
  void SaveState(const TStateOut& out);
  // Bytes SaveState would give now.
  uint64_t StateBytes();
  // Takes the state at this line without waiting for the bands under way: once they are
  // made, `save` is given its size, the tiles cut by then (TilesCut) and a way to write its
  // pieces, by the worker that makes the bands while the caller reads on, or on the caller's
  // thread before this returns where bands are made there. The bands after it wait for it.
  // Returns what StateSaved and WaitForState take.
  using TStatePieces = std::function<void(const TStateOut&)>;
  using TStateSave =
      std::function<void(uint64_t bytes, uint64_t tilesCut, const TStatePieces& pieces)>;
  uint64_t SaveStateLater(TStateSave save);
  // Whether that state has been given to its `save` (or given up, the bands having failed).
  bool StateSaved(uint64_t ticket) const;
  // Waits for it, handing out tiles meanwhile; rethrows a failure of the bands or of `save`.
  void WaitForState(uint64_t ticket);
  // Tiles (and whole pictures) cut so far: those given, or about to be, to the tile output.
  uint64_t TilesCut() const { return tilesCut_; }
  // False (and nothing changed) when the state is not one of a builder of this plan and span.
  bool RestoreState(const std::vector<uint8_t>& state);

  // Bytes of pixels this builder holds at most for such a plan, whatever the image height.
  static uint64_t MemoryBound(const TPyramidPlan& plan, int channels, int filter);

 private:
  struct TLevel {
    const TLevelPlan* Plan = nullptr;
    uint32_t Received = 0;
    uint32_t NextTileRow = 0;
    uint32_t BandLines = 0;  // the lines a state keeps at most
    // The rings hold a band more than a state keeps: a band's lines are all stored before
    // its tile rows are cut. The buffers are left unset: each line is written before it is
    // read, and the memory a very wide image claims is only taken as its lines arrive, so a
    // file that claims far more than it holds costs no more than what it holds.
    uint32_t RingLines = 0;
    std::unique_ptr<uint8_t[]> Band;  // 8-bit pixels, line y at y % RingLines
    uint32_t HalfLines = 0;           // halved lines a state keeps at most
    uint32_t HalfRing = 0;
    std::unique_ptr<float[]> Half;  // lines halved across, line y at y % HalfRing
    uint32_t NextDown = 0;          // next line of the level below to make
  };

  class TStateReader;

  // Sets level k up to receive its lines from `start` on; the line of the level below it
  // starts at.
  int64_t SetUpLevel(uint32_t k, int64_t start, uint32_t bound);
  // Reads a state RestoreState was given; `apply` puts it in place, else it is only checked.
  bool ReadState(const std::vector<uint8_t>& state, bool apply);
  // Level k's counters and lines; levelAboveDown, the level above's next line down, becomes
  // this level's.
  bool ReadLevelState(TStateReader& in, uint32_t k, uint64_t& levelAboveDown);
  void Make(uint32_t entry, uint32_t count);
  struct TStartedBand;
  void StartBand();
  // Adds a step to the chain of bands: it reads the lines of full resolution from first to
  // end, and those of the tile row they end in, which stay in the ring until it is over.
  void AddToChain(uint32_t first, uint32_t end, std::function<void()> step);
  void WriteState(const TStateOut& out);
  uint32_t RingRoom(const TStartedBand& band) const;
  // Waits for the bands under way, and hands their tiles out.
  void FinishBand();
  void WaitForBands(uint64_t count);
  void WaitForRoom(std::size_t bytes);
  // Makes the tiles cut so far the caller's to hand out; bandMade, at the end of a band
  // of the chain.
  void Publish(bool bandMade);
  uint32_t LinesDown(uint32_t index, uint32_t received) const;
  const float* LineValues(uint32_t index, uint32_t y, float* scratch, uint32_t lo,
                          uint32_t hi) const;
  void MakeLines(uint32_t index, uint32_t first, uint32_t count);
  void MakeSlab(uint32_t index, uint32_t y, uint32_t from, uint32_t to, float* scratch);
  uint32_t SlabsOf(uint32_t count, uint32_t split) const;
  void Replay(uint32_t index);
  void Share(std::size_t count, std::size_t valuesEach,
             const std::function<void(std::size_t)>& body);
  bool HasBelow(uint32_t index) const { return index + 1 < span_.EndLevel; }
  // Cuts the level's next tile row, and its whole picture, into cut_; HandOut gives what
  // was cut to the tile output, on the caller's thread.
  void CutTileRow(TLevel& level);
  TCutTile CutTile(const TLevel& level, uint32_t column, uint32_t row);
  void CutWhole(TLevel& level);
  void HandOut();
  // Whether this builder cuts the whole picture of level `index` and has yet to.
  bool KeepsWhole(uint32_t index) const;
  // Whether a level with those counters has no tile row, or halved line, left to make.
  bool Settled(const TLevelPlan& plan, uint64_t received, uint64_t nextRow) const;
  bool HalvingSettled(const TLevelPlan& plan, const TLevelPlan& below, uint64_t received,
                      uint64_t nextDown) const;
  // The first line of level k's band, and of its halved lines, that a saved state holds.
  int64_t BandFirst(uint32_t k, uint64_t received, uint64_t nextRow) const;
  int64_t HalfFirst(const TLevel& level, uint64_t received, uint64_t nextDown) const;
  std::size_t LineBytes(const TLevel& level) const {
    return std::size_t{level.Plan->Width} * channels_;
  }
  uint8_t* BandLine(const TLevel& level, int64_t y) const {
    return level.Band.get() + (y % level.RingLines) * LineBytes(level);
  }
  float* HalfLine(const TLevel& level, int64_t y) const;

  const TPyramidPlan& plan_;
  int channels_;
  THalvingKernel kernel_;
  TPyramidSpan span_;
  TLineOut lines_;
  std::unique_ptr<float[]> lineValues_;  // a line handed out
  std::array<uint8_t, 3> background_;
  TTileOut out_;
  std::vector<TLevel> levels_;
  TWorkerPool* pool_;
  const float* pushed_ = nullptr;  // the line PushValues is making
  uint32_t bandLines_ = 0;
  uint32_t bandsAhead_ = 1;
  uint32_t pending_ = 0;  // lines of full resolution pushed, not yet made into the levels
  // The bands workers make meanwhile, one after another: the lines of full resolution of
  // each, and its place in the chain.
  struct TStartedBand {
    uint32_t First = 0;
    uint32_t End = 0;
    uint64_t Index = 0;  // the chain's count of tasks once it is over
  };
  std::unique_ptr<TTaskChain> bands_;
  std::deque<TStartedBand> started_;
  uint32_t lastCutEnd_ = 0;    // the line after which full resolution has no tile row left
  uint32_t linesIn_ = 0;       // lines the entry level was given, the band under way's too
  std::vector<TCutTile> cut_;  // tiles the band being made cut
  std::shared_ptr<TTileBuffers> tileBuffers_;
  // Tiles cut held at most before a band of the chain waits for them to be taken.
  static constexpr std::size_t kCutBytes = std::size_t{8} << 20;
  bool inChain_ = false;  // the band being made is the chain's
  mutable std::mutex doneMutex_;
  std::condition_variable doneChanged_;
  std::vector<TCutTile> done_;  // tiles of the bands made, to hand out
  std::size_t doneBytes_ = 0;
  uint64_t bandsMade_ = 0;
  uint64_t tilesCut_ = 0;  // by the chain or, while it is idle, the caller
  bool chainFailed_ = false;
  bool abandoned_ = false;
};

}  // namespace ardentile
