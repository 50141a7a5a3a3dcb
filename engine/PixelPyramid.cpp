#include "engine/PixelPyramid.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <stdexcept>

#include "base/ThreadOwned.h"
#include "engine/PixelValues.h"
#include "engine/TaskChain.h"

namespace ardentile {
namespace {

uint32_t BandLinesOf(const TPyramidPlan& plan, const TLevelPlan& level) {
  if (plan.WholeLevel == level.Index) return level.Height;
  return std::min(plan.TileSize + 2 * plan.Overlap, level.Height);
}

uint32_t HalfLinesOf(const THalvingKernel& kernel) {
  return static_cast<uint32_t>(kernel.Weights.size()) + 1;
}

// Full-resolution lines a band takes: up to TPixelPyramid::kBandLines, fewer for very wide
// images, whose band of halved lines would otherwise outweigh what a line-by-line run holds.
constexpr uint64_t kBandBytes = uint64_t{1} << 20;

uint32_t FirstBandLines(const TPyramidPlan& plan, int channels) {
  const uint64_t line = uint64_t{plan.Levels[0].Width} * static_cast<uint64_t>(channels);
  return static_cast<uint32_t>(
      std::clamp<uint64_t>(kBandBytes / std::max<uint64_t>(line, 1), 1, TPixelPyramid::kBandLines));
}

// The lines level k may take in one band at most: a band of full resolution, and at each
// level below about half of what the level above took, with the lines the clamped edge
// releases at once at the image's end.
std::vector<uint32_t> BandBounds(const TPyramidPlan& plan, int channels,
                                 const THalvingKernel& kernel) {
  const auto taps = static_cast<uint32_t>(kernel.Weights.size());
  std::vector<uint32_t> bounds;
  uint32_t lines = FirstBandLines(plan, channels);
  for (std::size_t k = 0; k < plan.Levels.size(); ++k) {
    bounds.push_back(lines);
    lines = (lines + taps + 1) / 2 + 1;
  }
  return bounds;
}

// Lines of a level the band's steps keep: its tile rows, and the lines a band stores before
// it cuts them (at full resolution, those of the bands read while workers make the ones
// before them, `ahead` of them; bands end where its tile rows do). Halved lines: those the
// next step down reads, with those the band adds.
uint32_t RingLinesOf(const TPyramidPlan& plan, const TLevelPlan& level, uint32_t bound,
                     uint32_t ahead) {
  const uint32_t bands = level.Index == 0 ? ahead : 1;
  return std::min(BandLinesOf(plan, level) + bands * bound, level.Height);
}

uint32_t HalfRingOf(const THalvingKernel& kernel, uint32_t bound) {
  return std::max(HalfLinesOf(kernel), static_cast<uint32_t>(kernel.Weights.size()) + bound);
}

// A line of full resolution in float, for one thread at a time.
float* ValuesScratch(std::size_t count) {
  static TThreadOwned<std::vector<float>> owned;
  std::vector<float>& scratch = owned.Get();
  if (scratch.size() < count) scratch.resize(count);
  return scratch.data();
}

// Below this many values a step is not worth sharing out.
constexpr std::size_t kShareValues = std::size_t{1} << 14;
// Nor a line cut into slabs narrower than this.
constexpr std::size_t kSlabValues = std::size_t{1} << 12;

// Once the last tile row of full resolution is cut, every line ends a band: what is left
// is for the levels below, and Done() must see it as soon as it is made.
uint32_t LastCutEnd(const TPyramidPlan& plan, const TPyramidSpan& span) {
  const TRowBand& rows = span.TileRows[0];
  if (span.EntryLevel > 0 || span.EndLevel == 1 || rows.First >= rows.End) return 0;
  return static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{rows.End} * plan.TileSize + plan.Overlap, plan.Levels[0].Height));
}

}  // namespace

TPixelPyramid::TPixelPyramid(const TPyramidPlan& plan, int channels, int filter,
                             std::array<uint8_t, 3> background, TTileOut out)
    : TPixelPyramid(plan, channels, filter, background, WholeSpan(plan), std::move(out)) {}

TPixelPyramid::TPixelPyramid(const TPyramidPlan& plan, int channels, int filter,
                             std::array<uint8_t, 3> background, TPyramidSpan span, TTileOut out,
                             TLineOut lines, TWorkerPool* pool)
    : plan_(plan),
      channels_(channels),
      kernel_(HalvingKernel(filter)),
      span_(std::move(span)),
      lines_(std::move(lines)),
      background_(background),
      out_(std::move(out)),
      pool_(pool) {
  levels_.resize(plan.Levels.size());
  span_.EndLevel = std::min<uint32_t>(span_.EndLevel, static_cast<uint32_t>(levels_.size()));
  span_.TileRows.resize(levels_.size());
  const std::vector<uint32_t> bounds = BandBounds(plan, channels, kernel_);
  bandLines_ = bounds[0];
  // Bands are read ahead only while workers make the ones before.
  bandsAhead_ = pool_ != nullptr && pool_->Workers() > 0 && !lines_ ? kBandsAhead : 1;
  int64_t start = span_.EntryLine;
  for (uint32_t k = 0; k < levels_.size(); ++k) start = SetUpLevel(k, start, bounds[k]);
  if (lines_)
    lineValues_ = std::make_unique_for_overwrite<float[]>(LineBytes(levels_[span_.EndLevel - 1]));
  lastCutEnd_ = LastCutEnd(plan, span_);
  linesIn_ = levels_[span_.EntryLevel].Received;
  if (pool_ != nullptr && pool_->Workers() > 0) bands_ = std::make_unique<TTaskChain>(*pool_);
  const std::size_t side = plan.Padded ? plan.TileSize : plan.TileSize + 2 * plan.Overlap;
  // Kept are only as many as were under way at once.
  tileBuffers_ = TTileBuffers::Make(side * side * static_cast<std::size_t>(channels), 1024);
}

// Each level starts at the first line whose filter taps all lie in what the level above
// receives; from the image's first line, edges repeat as in a whole run.
int64_t TPixelPyramid::SetUpLevel(uint32_t k, int64_t start, uint32_t bound) {
  TLevel& level = levels_[k];
  level.Plan = &plan_.Levels[k];
  TRowBand& rows = span_.TileRows[k];
  rows.End = std::min(rows.End, level.Plan->Rows);
  rows.First = std::min(rows.First, rows.End);
  if (k < span_.EntryLevel || k >= span_.EndLevel) {
    level.NextTileRow = level.Plan->Rows;
    return start;
  }
  level.Received = static_cast<uint32_t>(start);
  // The first tile row whose lines (with the overlap above) all come.
  const uint64_t reachable =
      start == 0
          ? 0
          : (static_cast<uint64_t>(start) + plan_.Overlap + plan_.TileSize - 1) / plan_.TileSize;
  level.NextTileRow = static_cast<uint32_t>(std::max<uint64_t>(reachable, rows.First));
  level.BandLines = BandLinesOf(plan_, *level.Plan);
  level.RingLines = RingLinesOf(plan_, *level.Plan, bound, bandsAhead_);
  level.Band = std::make_unique_for_overwrite<uint8_t[]>(level.RingLines * LineBytes(level));
  if (start > 0) start = (start - kernel_.First + 1) / 2;
  level.NextDown = static_cast<uint32_t>(start);
  if (!HasBelow(k)) return start;
  const std::size_t below = std::size_t{plan_.Levels[k + 1].Width} * channels_;
  level.HalfLines = HalfLinesOf(kernel_);
  level.HalfRing = HalfRingOf(kernel_, bound);
  level.Half = std::make_unique_for_overwrite<float[]>(level.HalfRing * below);
  return start;
}

bool TPixelPyramid::Done() const {
  if (pending_ > 0 || (bands_ && bands_->Over() < bands_->Given())) return false;
  {
    std::lock_guard hold(doneMutex_);
    if (!done_.empty()) return false;
  }
  for (uint32_t k = span_.EntryLevel; k < span_.EndLevel; ++k)
    if (levels_[k].NextTileRow < span_.TileRows[k].End) return false;
  const TRowBand& out = span_.OutLines;
  return out.First >= out.End || levels_[span_.EndLevel - 1].Received >= out.End;
}

uint64_t TPixelPyramid::MemoryBound(const TPyramidPlan& plan, int channels, int filter) {
  const THalvingKernel kernel = HalvingKernel(filter);
  const std::vector<uint32_t> bounds = BandBounds(plan, channels, kernel);
  uint64_t bytes = 0;
  for (std::size_t k = 0; k < plan.Levels.size(); ++k) {
    const TLevelPlan& level = plan.Levels[k];
    const uint64_t line = uint64_t{level.Width} * channels;
    bytes += RingLinesOf(plan, level, bounds[k], kBandsAhead) * line;
    if (k + 1 == plan.Levels.size()) continue;
    const uint64_t below = uint64_t{plan.Levels[k + 1].Width} * channels;
    bytes += HalfRingOf(kernel, bounds[k]) * below * sizeof(float);
  }
  // A line in float and a line split for the halving across, for each thread that halves
  // (two, the usual cores; each further one adds as much).
  const uint64_t line = uint64_t{plan.Levels[0].Width} * channels * sizeof(float);
  return bytes + 2 * 2 * line;
}

float* TPixelPyramid::HalfLine(const TLevel& level, int64_t y) const {
  const std::size_t below =
      std::size_t{levels_[level.Plan->Index + 1].Plan->Width} * static_cast<std::size_t>(channels_);
  return level.Half.get() + (y % level.HalfRing) * below;
}

TPixelPyramid::~TPixelPyramid() {
  // Bands still being made read and write the rings: the chain waits for them, and none
  // waits any more for its tiles to be taken.
  {
    std::lock_guard hold(doneMutex_);
    abandoned_ = true;
    doneChanged_.notify_all();
  }
  bands_.reset();
}

void TPixelPyramid::PushLine(const uint8_t* pixels) {
  std::memcpy(NextLine(), pixels, LineBytes(levels_[0]));
  LineWritten();
}

void TPixelPyramid::LineWritten() {
  ++pending_;
  const uint32_t pushed = ++linesIn_;
  if (pushed >= lastCutEnd_ || pushed == levels_[0].Plan->Height || lines_ || !bands_) {
    Flush();
    return;
  }
  if (pending_ < bandLines_ && pushed % plan_.TileSize != plan_.Overlap % plan_.TileSize) return;
  StartBand();
}

// The band is made, and its tiles cut, by a worker while this thread reads the next ones;
// bands follow each other in the chain, and their tiles are handed out as they are done.
// Lines handed out are written by the caller's thread, so a span that hands them out makes
// its bands on this thread.
void TPixelPyramid::StartBand() {
  const uint32_t count = pending_;
  pending_ = 0;
  const uint32_t end = linesIn_;
  AddToChain(end - count, end, [this, count] {
    Make(0, count);
    for (uint32_t i = 0; i < count; ++i) Replay(0);
  });
  // The next band's lines go where the oldest band under way may still read: wait for it.
  while (!started_.empty() && (bands_->Over() >= started_.front().Index ||
                               end + bandLines_ > RingRoom(started_.front()))) {
    WaitForBands(started_.front().Index);
    started_.pop_front();
  }
  HandOut();
}

void TPixelPyramid::AddToChain(uint32_t first, uint32_t end, std::function<void()> step) {
  started_.push_back({first, end, bands_->Given() + 1});
  bands_->Add([this, step = std::move(step)] {
    try {
      inChain_ = true;
      step();
      inChain_ = false;
      Publish(true);
    } catch (...) {
      inChain_ = false;
      std::lock_guard hold(doneMutex_);
      chainFailed_ = true;
      doneChanged_.notify_all();
      throw;
    }
  });
}

// The state's lines stay where they are while the caller reads on: the bands after it, which
// would change them, follow it in the chain, and those of full resolution it holds are
// counted as read by a step of the chain until it is over.
uint64_t TPixelPyramid::SaveStateLater(TStateSave save) {
  const auto step = [this, save = std::move(save)] {
    uint64_t bytes = 0;
    WriteState([&bytes](const void*, std::size_t size) { bytes += size; });
    save(bytes, tilesCut_, [this](const TStateOut& out) { WriteState(out); });
  };
  if (!bands_ || lines_) {
    Flush();
    step();
    return 0;
  }
  if (pending_ > 0) StartBand();
  AddToChain(linesIn_, linesIn_, step);
  return bands_->Given();
}

bool TPixelPyramid::StateSaved(uint64_t ticket) const {
  return !bands_ || bands_->Over() >= ticket;
}

void TPixelPyramid::WaitForState(uint64_t ticket) {
  if (bands_) WaitForBands(ticket);
}

// Hands out the tiles of the bands made meanwhile until the first `count` bands of the
// chain are made: a band that waits for its tiles to be taken goes on then.
void TPixelPyramid::WaitForBands(uint64_t count) {
  for (;;) {
    HandOut();
    std::unique_lock lock(doneMutex_);
    doneChanged_.wait(lock, [&] { return !done_.empty() || bandsMade_ >= count || chainFailed_; });
    if (done_.empty()) break;
  }
  bands_->WaitFor(count);
}

// Before a part of a tile row is cut, the tiles cut before are handed out: at once on the
// caller's thread, else a band made by the chain waits until they are few enough. They are
// taken as fast as their encoding goes, and the rows a wide image cuts at once (its last
// ones, of every level) would otherwise all be held.
void TPixelPyramid::WaitForRoom(std::size_t bytes) {
  Publish(false);
  if (!inChain_) {
    // On the caller's thread, what was cut is handed out at once.
    HandOut();
    return;
  }
  std::unique_lock lock(doneMutex_);
  doneChanged_.wait(
      lock, [&] { return doneBytes_ == 0 || doneBytes_ + bytes <= kCutBytes || abandoned_; });
  if (abandoned_) throw std::runtime_error("The pyramid is given up");
}

// The line after the last one of full resolution that may be written while `band` is under
// way: the band reads its own lines and those of the tile row it completes.
uint32_t TPixelPyramid::RingRoom(const TStartedBand& band) const {
  const TLevel& level = levels_[0];
  const int64_t oldest =
      std::min<int64_t>(band.First, int64_t{band.End} - int64_t{level.BandLines});
  return static_cast<uint32_t>(std::max<int64_t>(oldest, 0) + level.RingLines);
}

void TPixelPyramid::FinishBand() {
  if (bands_) WaitForBands(bands_->Given());
  started_.clear();
  HandOut();
}

void TPixelPyramid::Flush() {
  FinishBand();
  const uint32_t count = pending_;
  pending_ = 0;
  if (count == 0) return;
  Make(0, count);
  for (uint32_t i = 0; i < count; ++i) Replay(0);
  Publish(false);
  HandOut();
}

void TPixelPyramid::PushValues(const float* values) {
  pushed_ = values;
  Make(span_.EntryLevel, 1);
  pushed_ = nullptr;
  ++linesIn_;
  Replay(span_.EntryLevel);
  Publish(false);
  HandOut();
}

void TPixelPyramid::Publish(bool bandMade) {
  std::lock_guard hold(doneMutex_);
  for (TCutTile& tile : cut_) {
    doneBytes_ += tile.Size;
    done_.push_back(std::move(tile));
  }
  cut_.clear();
  if (bandMade && bands_) ++bandsMade_;
  doneChanged_.notify_all();
}

void TPixelPyramid::HandOut() {
  std::vector<TCutTile> done;
  {
    std::lock_guard hold(doneMutex_);
    done.swap(done_);
    doneBytes_ = 0;
    doneChanged_.notify_all();
  }
  // What is left of a hand-out the output refused is not wanted any more.
  for (TCutTile& tile : done) out_(std::move(tile));
}

// Every value the band gives, level by level, shared out. The counters and tile rows follow
// (Replay), in the order of a line-by-line run.
void TPixelPyramid::Make(uint32_t entry, uint32_t count) {
  uint32_t first = levels_[entry].Received;
  uint32_t made = count;
  for (uint32_t k = entry; k < span_.EndLevel && made > 0; ++k) {
    MakeLines(k, first, made);
    if (!HasBelow(k)) break;
    first = levels_[k].NextDown;
    made = LinesDown(k, levels_[k].Received + made) - first;
  }
}

void TPixelPyramid::Share(std::size_t count, std::size_t valuesEach,
                          const std::function<void(std::size_t)>& body) {
  if (pool_ != nullptr && count * valuesEach >= kShareValues) {
    pool_->ForEach(count, body);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) body(i);
}

// The end of the lines of the level below that `received` lines of level `index` complete.
uint32_t TPixelPyramid::LinesDown(uint32_t index, uint32_t received) const {
  const TLevel& level = levels_[index];
  const uint32_t height = levels_[index + 1].Plan->Height;
  const int64_t taps = static_cast<int64_t>(kernel_.Weights.size());
  const int64_t last = static_cast<int64_t>(level.Plan->Height) - 1;
  uint32_t end = level.NextDown;
  while (end < height && std::min<int64_t>(2 * int64_t{end} + kernel_.First + taps - 1, last) <
                             static_cast<int64_t>(received))
    ++end;
  return end;
}

// Pixels lo .. hi - 1 of line y of level `index` in float, at their place in a line: the
// one pushed, full resolution's converted, or made from the halved lines of the level above.
const float* TPixelPyramid::LineValues(uint32_t index, uint32_t y, float* scratch, uint32_t lo,
                                       uint32_t hi) const {
  const TLevel& level = levels_[index];
  const std::size_t at = std::size_t{lo} * channels_;
  if (index == span_.EntryLevel) {
    if (pushed_ != nullptr) return pushed_;
    ToValues(BandLine(level, y) + at, hi - lo, channels_, scratch + at);
    return scratch;
  }
  const TLevel& above = levels_[index - 1];
  const int taps = static_cast<int>(kernel_.Weights.size());
  const int64_t last = static_cast<int64_t>(above.Plan->Height) - 1;
  const int64_t first = 2 * int64_t{y} + kernel_.First;
  std::vector<const float*> rows(static_cast<std::size_t>(taps));
  for (int t = 0; t < taps; ++t)
    rows[t] = HalfLine(above, std::clamp<int64_t>(first + t, 0, last)) + at;
  HalveDown(kernel_, rows.data(), std::size_t{hi - lo} * channels_, scratch + at);
  return scratch;
}

// Lines first .. first + count - 1 of level `index`: stored in 8-bit, handed out when they
// are the span's lines (in order, on this thread), and halved across for the level below.
// Shared out by slabs of columns too, so that a band of few lines keeps every worker busy.
void TPixelPyramid::MakeLines(uint32_t index, uint32_t first, uint32_t count) {
  const TLevel& level = levels_[index];
  if (index > 0 && level.RingLines < level.Plan->Height &&
      count > level.RingLines - level.BandLines)
    throw std::logic_error("A band made more lines than its ring holds");
  const uint32_t width = level.Plan->Width;
  const uint32_t split = HasBelow(index) ? (width + 1) / 2 : width;
  if (lines_ && !HasBelow(index)) {
    for (uint32_t y = first; y < first + count; ++y)
      MakeSlab(index, y, 0, split, lineValues_.get());
    return;
  }
  const uint32_t slabs = SlabsOf(count, split);
  Share(std::size_t{count} * slabs, LineBytes(level) / slabs, [&](std::size_t i) {
    const uint64_t s = i % slabs;
    MakeSlab(index, first + static_cast<uint32_t>(i / slabs),
             static_cast<uint32_t>(split * s / slabs),
             static_cast<uint32_t>(split * (s + 1) / slabs), ValuesScratch(LineBytes(level)));
  });
}

// A slab's columns: pixels from..to of the level below when there is one (its halving
// across), else of the level itself.
void TPixelPyramid::MakeSlab(uint32_t index, uint32_t y, uint32_t from, uint32_t to,
                             float* scratch) {
  const TLevel& level = levels_[index];
  const uint32_t width = level.Plan->Width;
  const bool hasBelow = HasBelow(index);
  if (index == span_.EntryLevel && pushed_ == nullptr && hasBelow) {
    // Read lines are only halved: straight from their bytes, no line of floats between.
    HalveAcross(kernel_, BandLine(level, y), width, channels_, HalfLine(level, y), from, to);
    return;
  }
  // The slab's own pixels of this level, and those its halving across reads beside them,
  // which the slabs beside make too.
  const uint32_t own = hasBelow ? std::min(2 * from, width) : from;
  const uint32_t ownEnd = hasBelow ? std::min(2 * to, width) : to;
  uint32_t lo = own, hi = ownEnd;
  if (hasBelow) {
    const auto [readFirst, readEnd] = AcrossSources(kernel_, width, from, to);
    lo = std::min(lo, readFirst);
    hi = std::max(hi, readEnd);
  }
  const float* values = LineValues(index, y, scratch, lo, hi);
  const std::size_t at = std::size_t{own} * channels_;
  if (pushed_ != nullptr || index > span_.EntryLevel)
    ToBytes(values + at, ownEnd - own, channels_, BandLine(level, y) + at);
  if (lines_ && !hasBelow && y >= span_.OutLines.First && y < span_.OutLines.End) lines_(y, values);
  if (hasBelow) HalveAcross(kernel_, values, width, channels_, HalfLine(level, y), from, to);
}

// Slabs of each line: enough for about two tasks a thread, none narrower than kSlabValues.
uint32_t TPixelPyramid::SlabsOf(uint32_t count, uint32_t split) const {
  if (pool_ == nullptr || pool_->Workers() == 0 || count == 0) return 1;
  const std::size_t wanted = (2 * (pool_->Workers() + 1) + count - 1) / count;
  const std::size_t widest = std::max<std::size_t>(std::size_t{split} * channels_ / kSlabValues, 1);
  return static_cast<uint32_t>(
      std::clamp<std::size_t>(wanted, 1, std::min(widest, std::size_t{split})));
}

// What a line-by-line run does once the next line of level `index` is made: cuts the tile
// rows it completes, and goes on with the lines of the level below it completes. Their
// pixels are all made already.
void TPixelPyramid::Replay(uint32_t index) {
  TLevel& level = levels_[index];
  level.Received += 1;
  const TLevelPlan& plan = *level.Plan;
  while (level.NextTileRow < plan.Rows &&
         std::min<uint64_t>(uint64_t{level.NextTileRow + 1} * plan_.TileSize + plan_.Overlap,
                            plan.Height) <= level.Received)
    CutTileRow(level);
  if (level.Received == plan.Height && plan_.WholeLevel == index && span_.CutsWhole)
    CutWhole(level);

  if (!HasBelow(index)) return;
  const uint32_t end = LinesDown(index, level.Received);
  while (level.NextDown < end) {
    ++level.NextDown;
    Replay(index + 1);
  }
}

void TPixelPyramid::CutTileRow(TLevel& level) {
  const uint32_t row = level.NextTileRow++;
  const uint32_t levelIndex = static_cast<uint32_t>(&level - levels_.data());
  const TRowBand& rows = span_.TileRows[levelIndex];
  if (row < rows.First || row >= rows.End) return;
  tilesCut_ += level.Plan->Columns;
  // Cut a part at a time, each once those before are taken: a wide image's row is large.
  const std::size_t tileBytes = tileBuffers_->Size();
  const uint32_t part = static_cast<uint32_t>(std::max<std::size_t>(kCutBytes / tileBytes, 1));
  for (uint32_t start = 0; start < level.Plan->Columns; start += part) {
    const uint32_t count = std::min(part, level.Plan->Columns - start);
    WaitForRoom(std::size_t{count} * tileBytes);
    const std::size_t first = cut_.size();
    cut_.resize(first + count);
    Share(count, tileBytes, [&](std::size_t i) {
      cut_[first + i] = CutTile(level, start + static_cast<uint32_t>(i), row);
    });
  }
}

TCutTile TPixelPyramid::CutTile(const TLevel& level, uint32_t column, uint32_t row) {
  const TTileBox box = TileBox(plan_, *level.Plan, column, row);
  TCutTile tile;
  tile.Level = static_cast<uint32_t>(&level - levels_.data());
  tile.Column = column;
  tile.Row = row;
  tile.Channels = channels_;
  tile.Width = plan_.Padded ? plan_.TileSize : box.Width;
  tile.Height = plan_.Padded ? plan_.TileSize : box.Height;
  const std::size_t stride = std::size_t{tile.Width} * channels_;
  tile.Size = stride * tile.Height;
  // Every byte is written below: no zero-filling first.
  tile.Pixels =
      tile.Size <= tileBuffers_->Size()
          ? tileBuffers_->Take()
          : std::shared_ptr<uint8_t[]>(std::make_unique_for_overwrite<uint8_t[]>(tile.Size));
  if (box.Width != tile.Width || box.Height != tile.Height) {
    for (std::size_t i = 0; i < std::size_t{tile.Width} * tile.Height; ++i) {
      uint8_t* p = &tile.Pixels[i * channels_];
      for (int c = 0; c < 3; ++c) p[c] = background_[c];
      if (channels_ == 4) p[3] = 0;
    }
  }
  for (uint32_t y = 0; y < box.Height; ++y) {
    const uint8_t* line = BandLine(level, int64_t{box.Y} + y);
    std::memcpy(tile.Pixels.get() + y * stride, line + std::size_t{box.X} * channels_,
                std::size_t{box.Width} * channels_);
  }
  return tile;
}

void TPixelPyramid::CutWhole(TLevel& level) {
  TCutTile tile;
  tile.Level = level.Plan->Index;
  tile.Whole = true;
  tile.Channels = channels_;
  tile.Width = level.Plan->Width;
  tile.Height = level.Plan->Height;
  // The band holds every line of the level, line y at y.
  tile.Size = std::size_t{level.RingLines} * LineBytes(level);
  tile.Pixels = std::make_unique_for_overwrite<uint8_t[]>(tile.Size);
  std::memcpy(tile.Pixels.get(), level.Band.get(), tile.Size);
  cut_.push_back(std::move(tile));
  ++tilesCut_;
}

bool TPixelPyramid::KeepsWhole(uint32_t index) const {
  return plan_.WholeLevel == index && span_.CutsWhole &&
         levels_[index].Received < levels_[index].Plan->Height;
}

}  // namespace ardentile

namespace ardentile {
namespace {

constexpr uint32_t kStateMagic = 0x41505331;  // written in the machine's byte order

class TStateWriter {
 public:
  explicit TStateWriter(const TPixelPyramid::TStateOut& out) : out_(out) {}
  void Number(uint64_t value) { Bytes(&value, sizeof value); }
  void Bytes(const void* data, std::size_t size) { out_(data, size); }

 private:
  const TPixelPyramid::TStateOut& out_;
};

// A halved line holds filtered 8-bit values: a saved one far outside their range, or not a
// number at all, is not one a builder wrote, and would reach the rounding to bytes as it is.
bool PlausibleValues(const uint8_t* bytes, std::size_t size) {
  for (std::size_t at = 0; at + sizeof(float) <= size; at += sizeof(float)) {
    float value = 0;
    std::memcpy(&value, bytes + at, sizeof value);
    if (!(std::fabs(value) <= 1e6f)) return false;
  }
  return true;
}

}  // namespace

// Reads a state SaveState wrote, either only to check it (the lines it holds go through a
// scratch line) or to put its counters and lines in place.
class TPixelPyramid::TStateReader {
 public:
  TStateReader(const std::vector<uint8_t>& in, bool apply) : in_(in), apply_(apply) {}
  bool Applies() const { return apply_; }
  bool Number(uint64_t& value) { return Bytes(&value, sizeof value); }
  bool Bytes(void* data, std::size_t size) {
    if (in_.size() - at_ < size) return false;
    std::memcpy(data, in_.data() + at_, size);
    at_ += size;
    return true;
  }
  bool AtEnd() const { return at_ == in_.size(); }

  // Lines first to end of a ring of ringLines lines, line y at y % ringLines; halved lines
  // (values) must hold values a builder could have written.
  bool Lines(uint8_t* ring, uint32_t ringLines, std::size_t lineBytes, uint64_t first, uint64_t end,
             bool values) {
    if (!apply_) skipped_.resize(lineBytes);
    for (uint64_t y = first; y < end; ++y) {
      if (!Bytes(apply_ ? ring + (y % ringLines) * lineBytes : skipped_.data(), lineBytes))
        return false;
      if (!apply_ && values && !PlausibleValues(skipped_.data(), lineBytes)) return false;
    }
    return true;
  }

 private:
  const std::vector<uint8_t>& in_;
  const bool apply_;
  std::size_t at_ = 0;
  std::vector<uint8_t> skipped_;
};

bool TPixelPyramid::Settled(const TLevelPlan& plan, uint64_t received, uint64_t nextRow) const {
  return nextRow == plan.Rows ||
         std::min<uint64_t>((nextRow + 1) * plan_.TileSize + plan_.Overlap, plan.Height) > received;
}

bool TPixelPyramid::HalvingSettled(const TLevelPlan& plan, const TLevelPlan& below,
                                   uint64_t received, uint64_t nextDown) const {
  const int64_t taps = static_cast<int64_t>(kernel_.Weights.size());
  return nextDown == below.Height ||
         std::min<int64_t>(2 * static_cast<int64_t>(nextDown) + kernel_.First + taps - 1,
                           static_cast<int64_t>(plan.Height) - 1) >= static_cast<int64_t>(received);
}

int64_t TPixelPyramid::BandFirst(uint32_t k, uint64_t received, uint64_t nextRow) const {
  if (KeepsWhole(k)) return 0;
  const int64_t rowStart =
      static_cast<int64_t>(nextRow) * plan_.TileSize - static_cast<int64_t>(plan_.Overlap);
  // Once the level's last tile row is cut, no line is kept: the first is the next to come.
  return std::min<int64_t>(
      static_cast<int64_t>(received),
      std::max<int64_t>(
          {0, rowStart, static_cast<int64_t>(received) - int64_t{levels_[k].BandLines}}));
}

int64_t TPixelPyramid::HalfFirst(const TLevel& level, uint64_t received, uint64_t nextDown) const {
  // A filter that reads no line before its next one (nearest) may need none received yet:
  // then none is kept, and the first is the next to come.
  return std::min<int64_t>(
      static_cast<int64_t>(received),
      std::max<int64_t>({0, 2 * static_cast<int64_t>(nextDown) + kernel_.First,
                         static_cast<int64_t>(received) - int64_t{level.HalfLines}}));
}

// Only lines a later step reads are kept: those of the tile rows not yet cut (with their
// overlap) and those the next halving down reads. The rings put line y at y % size, so a
// line goes back where it was.
std::vector<uint8_t> TPixelPyramid::SaveState() {
  std::vector<uint8_t> state;
  state.reserve(StateBytes());
  // Appended, not zero-filled first: a job takes a state of its band every few tile rows.
  SaveState([&state](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    state.insert(state.end(), bytes, bytes + size);
  });
  return state;
}

uint64_t TPixelPyramid::StateBytes() {
  uint64_t bytes = 0;
  SaveState([&bytes](const void*, std::size_t size) { bytes += size; });
  return bytes;
}

void TPixelPyramid::SaveState(const TStateOut& output) {
  Flush();
  WriteState(output);
}

void TPixelPyramid::WriteState(const TStateOut& output) {
  TStateWriter out(output);
  out.Number(kStateMagic);
  for (const uint64_t value :
       {uint64_t{plan_.Width}, uint64_t{plan_.Height}, uint64_t{plan_.TileSize},
        uint64_t{plan_.Overlap}, uint64_t{plan_.Levels.size()}, uint64_t(channels_),
        uint64_t{span_.EntryLevel}, uint64_t{span_.EntryLine}, uint64_t{span_.EndLevel}})
    out.Number(value);
  for (uint32_t k = span_.EntryLevel; k < span_.EndLevel; ++k) {
    const TLevel& level = levels_[k];
    out.Number(level.Received);
    out.Number(level.NextTileRow);
    out.Number(level.NextDown);
    const int64_t bandFirst = BandFirst(k, level.Received, level.NextTileRow);
    out.Number(static_cast<uint64_t>(bandFirst));
    for (int64_t y = bandFirst; y < level.Received; ++y)
      out.Bytes(BandLine(level, y), LineBytes(level));
    if (!HasBelow(k)) continue;
    const std::size_t below = std::size_t{levels_[k + 1].Plan->Width} * channels_;
    const int64_t halfFirst = HalfFirst(level, level.Received, level.NextDown);
    out.Number(static_cast<uint64_t>(halfFirst));
    for (int64_t y = halfFirst; y < level.Received; ++y)
      out.Bytes(HalfLine(level, y), below * sizeof(float));
  }
}

bool TPixelPyramid::RestoreState(const std::vector<uint8_t>& state) {
  FinishBand();
  // Read twice: once to check that every count fits and nothing is cut short, then to put
  // the lines in place, so that a state that is not whole changes nothing.
  if (!ReadState(state, false)) return false;
  pending_ = 0;
  const bool read = ReadState(state, true);
  linesIn_ = levels_[span_.EntryLevel].Received;
  return read;
}

bool TPixelPyramid::ReadState(const std::vector<uint8_t>& state, bool apply) {
  TStateReader in(state, apply);
  uint64_t value = 0;
  if (!in.Number(value) || value != kStateMagic) return false;
  for (const uint64_t expected :
       {uint64_t{plan_.Width}, uint64_t{plan_.Height}, uint64_t{plan_.TileSize},
        uint64_t{plan_.Overlap}, uint64_t{plan_.Levels.size()}, uint64_t(channels_),
        uint64_t{span_.EntryLevel}, uint64_t{span_.EntryLine}, uint64_t{span_.EndLevel}})
    if (!in.Number(value) || value != expected) return false;
  uint64_t levelAboveDown = 0;
  for (uint32_t k = span_.EntryLevel; k < span_.EndLevel; ++k)
    if (!ReadLevelState(in, k, levelAboveDown)) return false;
  return in.AtEnd();
}

bool TPixelPyramid::ReadLevelState(TStateReader& in, uint32_t k, uint64_t& levelAboveDown) {
  TLevel& level = levels_[k];
  uint64_t received = 0, nextRow = 0, nextDown = 0, first = 0;
  if (!in.Number(received) || !in.Number(nextRow) || !in.Number(nextDown) || !in.Number(first))
    return false;
  // The first line kept must be the one a builder keeps: the lines before it are not
  // there, and a step that reads them would read what the rings held before.
  if (received > level.Plan->Height || nextRow > level.Plan->Rows || first > received ||
      received - first > level.BandLines ||
      static_cast<int64_t>(first) != BandFirst(k, received, nextRow))
    return false;
  // Counters a builder keeps in step: every line made from the level above has been
  // received, and no tile row or halved line that could be made is left pending.
  if ((k > span_.EntryLevel && HasBelow(k - 1) && received != levelAboveDown) ||
      !Settled(*level.Plan, received, nextRow))
    return false;
  if (in.Applies()) {
    level.Received = static_cast<uint32_t>(received);
    level.NextTileRow = static_cast<uint32_t>(nextRow);
    level.NextDown = static_cast<uint32_t>(nextDown);
  }
  if (!in.Lines(level.Band.get(), level.RingLines, LineBytes(level), first, received, false))
    return false;
  if (!HasBelow(k)) return true;
  if (nextDown > levels_[k + 1].Plan->Height || !in.Number(first) || first > received ||
      received - first > level.HalfLines ||
      static_cast<int64_t>(first) != HalfFirst(level, received, nextDown) ||
      !HalvingSettled(*level.Plan, *levels_[k + 1].Plan, received, nextDown))
    return false;
  levelAboveDown = nextDown;
  const std::size_t below = std::size_t{levels_[k + 1].Plan->Width} * channels_;
  return in.Lines(reinterpret_cast<uint8_t*>(level.Half.get()), level.HalfRing,
                  below * sizeof(float), first, received, true);
}

}  // namespace ardentile
