#include "engine/PixelLevels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "base/Failure.h"
#include "engine/BlankTiles.h"
#include "engine/HalvingFilter.h"
#include "engine/InputProperties.h"
#include "engine/JobClaim.h"
#include "engine/JobFolder.h"
#include "engine/JobOutput.h"
#include "engine/JobState.h"
#include "engine/OutputLock.h"
#include "engine/OutputNames.h"
#include "engine/PixelPyramid.h"
#include "engine/PyramidSpan.h"
#include "engine/TaskChain.h"
#include "engine/TileCheck.h"
#include "engine/WorkerPool.h"
#include "layouts/AtomicFile.h"
#include "layouts/FolderStore.h"
#include "layouts/Layout.h"
#include "layouts/PageCaption.h"
#include "layouts/PagelessSink.h"
#include "layouts/PyramidFiles.h"
#include "layouts/SourceProperties.h"
#include "layouts/SziSink.h"
#include "layouts/ViewerAssets.h"
#include "layouts/WebText.h"
#include "layouts/ZipSink.h"
#include "raster/TileFormat.h"
#include "source/InputReader.h"
#include "source/VorelUtils.h"

namespace ardentile {
namespace {

// Tiles cut and not yet written: enough to keep every worker busy while the job's thread
// reads and filters, few enough that a very wide image does not hold a whole tile row twice.
constexpr uint64_t kTilesUnderWayBytes = uint64_t{256} << 20;

// Passes writes on to the store, refusing any that would replace the job's own input: an
// input that lies in the output tree under a name the job writes is the user's, not a file
// of the pyramid.
class TInputGuardSink final : public TOutputSink {
 public:
  TInputGuardSink(TOutputStore& store, const std::filesystem::path& input) : store_(store) {
    struct stat info {};
    known_ = ::stat(input.c_str(), &info) == 0;
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  void Write(const std::string& path, std::span<const uint8_t> bytes) override {
    Guard(path);
    store_.Write(path, bytes);
  }
  void WriteSame(const std::string& path, const std::string& existing,
                 std::span<const uint8_t> bytes) override {
    Guard(path);
    store_.WriteSame(path, existing, bytes);
  }
  void WriteDurably(const std::string& path, std::span<const uint8_t> bytes) override {
    Guard(path);
    store_.WriteDurably(path, bytes);
  }
  void Commit() override { store_.Commit(); }

 private:
  void Guard(const std::string& path) const {
    if (!known_) return;
    const auto info = store_.Stat(path);
    if (info && info->st_dev == device_ && info->st_ino == inode_)
      throw std::runtime_error("The output folder holds the input file as " + store_.Shown(path) +
                               ", which the job would write over: choose another output folder.");
  }

  TOutputStore& store_;
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// A tile under way. Into a folder, the worker that encodes it writes it too (File then
// comes back empty): the job's thread only counts it, in order, once it is there. A zip's
// entries are written in order on the job's thread.
struct TPending {
  std::future<std::vector<uint8_t>> File;
  std::vector<std::string> Paths;  // a zip's
  uint32_t Level = 0;
  bool Whole = false;  // a whole level, not one of the tiles its bar counts
  // A tile the layout writes nowhere (beside a centred image) is neither a file nor on a
  // bar; a blank one left out is on its bar, not a file. "Tiles created" counts files.
  bool Named = true;
  bool Counted = true;
  std::size_t Bytes = 0;
};

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// A state taken at the end of a tile row, written aside under a temporary name as soon as
// it is taken, and renamed over the last one, synced, once the tiles it counts are all
// written: a kill or a power cut leaves one state or the other, and no copy of it is kept
// in memory meanwhile.
struct TStateAside {
  TStateMarks Marks;
  uint64_t Bytes = 0;  // the builder's state
  std::unique_ptr<TStoreWriter> File;
};

// The builder's state, pyramidBytes long, comes from `body`, piece by piece.
std::unique_ptr<TStoreWriter> WriteStateAside(
    TOutputStore& store, const std::string& path, const std::string& record,
    const TStateMarks& marks, uint64_t pyramidBytes,
    const std::function<void(const TPixelPyramid::TStateOut&)>& body) {
  const std::vector<uint8_t> header = StateHeader(record, marks, pyramidBytes);
  TChecksum checksum;
  checksum.Add(header.data(), header.size());
  uint64_t bodyBytes = 0;
  std::unique_ptr<TStoreWriter> file = store.Begin(path);
  file->Write(header.data(), header.size());
  body([&](const void* bytes, std::size_t size) {
    checksum.Add(bytes, size);
    bodyBytes += size;
    file->Write(bytes, size);
  });
  if (bodyBytes != pyramidBytes)
    throw std::logic_error("The builder's state is not the size it gave");
  const uint32_t sum = checksum.Value();
  file->Write(&sum, sizeof sum);
  return file;
}

// Set once the tiles under way are not wanted, the job stopped or a tile refused by the
// output (a full disk): the workers write no more of them. A tile left unwritten for a
// refusal fails as that one did, so that none is counted as written.
class TDroppedTiles {
 public:
  void Drop(std::exception_ptr why) {
    {
      std::lock_guard hold(mutex_);
      if (!why_) why_ = why;
    }
    dropped_.store(true);
  }
  void Check() {
    if (!dropped_.load(std::memory_order_relaxed)) return;
    std::lock_guard hold(mutex_);
    if (why_) std::rethrow_exception(why_);
    throw std::runtime_error("The tile was dropped");
  }

 private:
  std::atomic<bool> dropped_{false};
  std::mutex mutex_;
  std::exception_ptr why_;
};

// One tile's file under each of its names: the first written, the others the same file.
void WriteTile(TOutputSink& sink, const std::vector<std::string>& paths,
               const std::vector<uint8_t>& file) {
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (i == 0)
      sink.Write(paths[0], file);
    else
      sink.WriteSame(paths[i], paths[0], file);
}

// A shard's lines file: made new, or the one an earlier run of the shard made, to go on with.
// Never opened through a link, nor when it has another name too (a hard link to a file
// elsewhere): it would be written through.
TFile OpenLinesFile(TOutputStore& store, const std::string& name, bool goOn) {
  const std::string path = store.Shown(name);
  const int fd = goOn ? store.Open(name, O_RDWR).Release() : store.Create(name).Release();
  if (fd < 0) ThrowFileError("Cannot write file", path, errno != 0 ? errno : EINVAL);
  struct stat info {};
  if (goOn && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)) {
    ::close(fd);
    throw TFailure({.Action = "Cannot continue the shard in",
                    .Path = path,
                    .Reason = "It is not the lines file a run of the shard made: run the shard "
                              "again without --resume."});
  }
  TFile file(::fdopen(fd, goOn ? "r+b" : "wb"));
  if (!file) {
    const int error = errno;
    ::close(fd);
    ThrowFileError("Cannot write file", path, error);
  }
  return file;
}

// Why a run cannot go on from a state the builder now holds, or empty when it can: every
// tile the state counts as written must be there whole, and a shard's lines file must hold
// the lines it counts, unchanged.
std::string WhyNotContinue(const TPixelPyramid& pyramid, const TPyramidPlan& plan,
                           const TPixelLayout& layout, std::string_view format,
                           const TOutputStore& store, const std::string& linesPath,
                           const TStateMarks& marks) {
  const TPyramidSpan& span = pyramid.Span();
  for (uint32_t k = span.EntryLevel; k < span.EndLevel; ++k) {
    const TRowBand& rows = span.TileRows[k];
    const uint32_t cut = std::min(pyramid.TileRowsCut(k), rows.End);
    for (uint32_t row = rows.First; row < cut; ++row)
      for (uint32_t column = 0; column < plan.Levels[k].Columns; ++column)
        for (const std::string& path : layout.TilePaths(plan, plan.Levels[k], column, row))
          if (!LooksLikeWholeTile(store, path, format))
            return "the tile " + path + " it counts as written is missing or cut short";
  }
  // A lines file that is not a regular file of its own is refused when it is opened to go
  // on with.
  if (linesPath.empty()) return {};
  TRegularFile lines(store, linesPath);
  if (!lines.IsOpen()) return {};
  TChecksum checksum;
  std::vector<uint8_t> piece(std::size_t{1} << 20);
  for (uint64_t left = marks.LinesBytes; left > 0;) {
    const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(left, piece.size()));
    if (!lines.Read(piece.data(), size)) break;
    checksum.Add(piece.data(), size);
    left -= size;
  }
  if (lines.Size() < marks.LinesBytes || checksum.Value() != marks.LinesCrc)
    return "the lines file " + store.Shown(linesPath) + " does not hold the lines it counts";
  return {};
}

// Bytes a job holds at most for an image of that width, whatever its height: the bands of
// every level and the tiles under way.
uint64_t PlannedBytes(const TPyramidPlan& plan, int channels, const TJobSettings& settings) {
  return TPixelPyramid::MemoryBound(plan, channels, settings.Filter) + kTilesUnderWayBytes;
}

}  // namespace

// The levels of a layout built from pixels: reads the source once, line by line, builds
// every level from the pixels of the one above, encodes and writes the tiles on the workers
// and counts them in order on the job's thread, then the descriptor, the viewer data and the
// page. It
// holds the plan, the output, the tiles under way, a state waiting for them to be written
// and a shard's lines file.
class TPixelLevels final : public TLevelSource {
 public:
  explicit TPixelLevels(TJob& job) : job_(job), settings_(job.Settings()), part_(job.Part()) {}
  void Build() override;
  std::string FailedStatus() const override { return "Tiling failed"; }

 private:
  // The plan of the job and the input opened; false when the input cannot be opened.
  bool Plan();
  void CheckMemory() const;
  void OpenOutput();
  void ShowBars();
  void ShowTilesThere();
  void MakePyramid();
  // Where this run starts: where an interrupted one last saved its state, or the start.
  uint32_t Restore();
  void OpenLines();
  void Feed(uint32_t y);
  void FeedMerge();
  void FeedLines(uint32_t y);
  // Reads line y of the source and gives it to the pyramid.
  void PushLine(uint32_t y, std::vector<uint8_t>& line);
  // The background over `count` pixels, transparent where the tiles keep alpha.
  void FillBackground(uint8_t* pixels, std::size_t count) const;
  // Whether the state is taken after line y.
  bool SaveDue(uint32_t y);
  // The size of the builder's last state, once it is taken.
  uint64_t LastStateBytes();
  void SaveState();
  // Gives the waiting state its name once the tiles it counts are written.
  void CommitReady();
  // Ends the run once every line is in; false when it stopped.
  bool Drain();
  void EndShard();
  void Finish();
  void Submit(TCutTile&& tile);
  void LineOut(const float* values);
  void WriteOldest();
  void WriteReady();
  void Discard();
  void FlushLines();
  void SetStatus(const std::string& text) { job_.SetStatus(text); }
  // A .szi holds the image's tiles and descriptor alone.
  bool WritesPage() const { return settings_.WritesPage && settings_.Container != TContainer::Szi; }
  TSourceProperties SourceProperties() {
    return JobProperties(vorel(), settings_.WritesProperties);
  }

  TJob& job_;
  const TJobSettings& settings_;
  const TJobPart& part_;
  TVorel& vorel() { return job_.Source(); }
  const TPixelLayout* layout_ = nullptr;
  const TTileFormat* format_ = nullptr;
  std::optional<TPyramidPlan> plan_;
  int channels_ = 3;
  TPyramidSpan span_;
  std::unique_ptr<TOutputSink> sink_;
  TOutputStore* store_ = nullptr;
  TJobRecord record_;
  std::string recordText_;
  std::string folder_;
  std::string partName_;
  std::string statePath_;
  std::string linesPath_;
  std::array<TLevelBar, kLevelBarCount> bars_{};
  std::unique_ptr<TWorkerPool> pool_;
  std::size_t maxPending_ = 1;
  std::deque<TPending> pending_;
  std::size_t pendingBytes_ = 0;
  std::shared_ptr<TDroppedTiles> dropped_ = std::make_shared<TDroppedTiles>();
  TTileEncoding encoding_;
  std::vector<uint8_t> icc_;
  // A shard's lines of the split level, for the merge.
  TFile lines_;
  uint64_t linesBytes_ = 0;
  TChecksum linesChecksum_;
  // A state taken at the end of a tile row takes its name once the tiles cut before it are
  // all written; reading goes on meanwhile. A newer one replaces it.
  std::shared_ptr<TStateAside> waiting_;
  uint64_t waitingTicket_ = 0;  // the builder's, for waiting_
  std::unique_ptr<TTaskChain> stateWrites_;
  uint64_t lineBytes_ = 0;
  uint64_t bytesSinceSave_ = 0;
  uint64_t lastSave_ = 0;
  std::shared_ptr<TStateAside> lastTaken_;  // the last state taken while its size is unknown
  uint64_t lastTicket_ = 0;
  uint64_t tilesBefore_ = 0;  // cut by the run this one goes on from
  std::unique_ptr<TPixelPyramid> pyramid_;
  // The paths of the tiles not written as blank (--skip-blanks).
  std::vector<std::string> skipped_;
  uint64_t blankTiles_ = 0;
  // Tiles taken from the queue in order, whether written or not, with those the run this
  // one goes on from cut: a state counts them, and goes once they are all taken.
  uint64_t tilesTaken_ = 0;
};

void TPixelLevels::Build() {
  job_.SetOutput(settings_.Container != TContainer::Folder ? job_.ZipPath() : settings_.Output);
  job_.SetOutcome(TJobOutcome::Failed);
  SetStatus("Preparing data...");
  if (!Plan()) return;
  CheckMemory();
  RefuseZipForParts(settings_, part_);
  // The skipped tiles are the page's to know, as one list of the whole job.
  if (settings_.SkipBlanks >= 0 && (!part_.IsWhole() || part_.Resume))
    throw std::runtime_error(
        "A job that skips blank tiles runs whole: it is not continued, split or merged.");
  span_ = SpanOf(*plan_, HalvingKernel(settings_.Filter), part_);
  OpenOutput();
  ShowBars();
  MakePyramid();
  const uint32_t y = Restore();
  tilesBefore_ = tilesTaken_;
  OpenLines();
  try {
    Feed(y);
    CloseInFile(vorel());
    // The tiles of an input written over while it was read would pass for a good pyramid.
    if (!job_.StopRequested && !part_.Merge) job_.RequireSameInput();
  } catch (...) {
    Discard();
    throw;
  }
  if (!Drain()) return;
  if (part_.IsShard())
    EndShard();
  else
    Finish();
}

bool TPixelLevels::Plan() {
  layout_ = FindPixelLayout(settings_.Layout);
  if (layout_ == nullptr) throw std::invalid_argument("Unknown layout " + settings_.Layout);
  format_ = FindTileFormat(settings_.Format);
  if (format_ == nullptr) throw std::invalid_argument("Unknown tile format " + settings_.Format);
  plan_.emplace(layout_->Plan(vorel().Width, vorel().Height, settings_));
  vorel().KeepAlpha = format_->KeepsAlpha();
  vorel().Background = settings_.Background;
  job_.SetOutcome(TJobOutcome::OpenFailed);
  if (!OpenInFile(vorel(), settings_.Input.string(), job_.Reader())) {
    job_.SetReason(job_.Reader().First());
    SetStatus("Cannot open " + settings_.Input.string());
    return false;
  }
  job_.SetOutcome(TJobOutcome::Failed);
  channels_ = vorel().HasAlpha && vorel().BytesPerPixel == 4 ? 4 : 3;
  return true;
}

void TPixelLevels::CheckMemory() const {
  const uint64_t bound = PlannedBytes(*plan_, channels_, settings_);
  if (bound > settings_.MemoryBudget)
    throw std::runtime_error(
        "An image " + FormatGrouped(plan_->Width) + " pixels wide with tiles of " +
        std::to_string(plan_->TileSize) + " needs " + FormatGrouped(int64_t(bound >> 20)) +
        " MiB, more than the " + FormatGrouped(int64_t(settings_.MemoryBudget >> 20)) +
        " MiB allowed: choose smaller tiles.");
}

void TPixelLevels::OpenOutput() {
  // A folder is this job's alone while it runs (or its shards'): another job into it is
  // refused at once. What an earlier job of any layout left there goes before the first
  // tile, and the folder's record names this job.
  const bool zip = settings_.Container != TContainer::Folder;
  record_ = PyramidJobRecord(*layout_, *plan_, settings_.Input, !vorel().IccProfile.empty());
  record_.Properties = !SourceProperties().empty();
  RefuseUnwritableOutput(*layout_, record_, zip ? job_.ZipPath() : settings_.Output, zip);
  if (settings_.Container == TContainer::Szi && layout_->Name() != kSziLayout)
    throw std::runtime_error("A .szi holds a Deep Zoom image: choose the layout " +
                             std::string(kSziLayout) + ".");
  if (zip) {
    job_.ClaimZipFile();
    if (settings_.Container == TContainer::Szi)
      sink_ =
          std::make_unique<TSziSink>(job_.ZipPath(), plan_->ImageName, IsUtf8(plan_->ImageName));
    else
      sink_ = std::make_unique<TZipSink>(job_.ZipPath(), IsUtf8(plan_->ImageName));
  } else {
    folder_ = (settings_.Output / "").string();
    // Makes the folder.
    store_ = &job_.Store(folder_);
    job_.ClaimFolder(*store_, record_);
    TJobRecord sharded = record_;
    sharded.Shards = part_.Shards;
    recordText_ = FormatJobRecord(sharded);
    sink_ = std::make_unique<TInputGuardSink>(*store_, settings_.Input);
  }
  if (!WritesPage()) sink_ = std::make_unique<TPagelessSink>(std::move(sink_));
  partName_ = part_.IsShard() ? ShardMarkName(part_.Shard, part_.Shards) : std::string();
  statePath_ = folder_.empty() || part_.Merge
                   ? std::string()
                   : (part_.IsShard() ? partName_ + kJobStateSuffix : std::string(kJobStateName));
  linesPath_ = part_.IsShard() ? partName_ + kShardLinesSuffix + kPartSuffix : std::string();
}

void TPixelLevels::ShowBars() {
  // Progress: bar k for level k, the levels from 10 on sharing bar 10; the tiles this part
  // of the job makes.
  for (const TLevelPlan& level : plan_->Levels) {
    TLevelBar& named = bars_[std::min<std::size_t>(level.Index, kLevelBarCount - 1)];
    if (named.FirstLevel < 0) named.FirstLevel = level.Number;
    named.LastLevel = level.Number;
    const TRowBand& rows = span_.TileRows[level.Index];
    if (rows.First >= rows.End) continue;
    TLevelBar& bar = bars_[std::min<std::size_t>(level.Index, kLevelBarCount - 1)];
    if (!bar.Visible) bar.Maximum = 0;
    bar.Maximum += static_cast<int64_t>(WrittenTiles(*plan_, level, rows.First, rows.End));
    bar.Visible = true;
  }
  for (int b = 0; b < kLevelBarCount; ++b)
    job_.Events().ShowLevelBar(b, bars_[static_cast<std::size_t>(b)]);
}

// A continued job's count and bars start where the run it goes on from left them: the
// tiles of the rows the restored state has cut are in the folder.
void TPixelLevels::ShowTilesThere() {
  uint64_t files = 0;
  for (uint32_t k = span_.EntryLevel; k < span_.EndLevel; ++k) {
    const TRowBand& rows = span_.TileRows[k];
    const uint32_t cut = std::min(pyramid_->TileRowsCut(k), rows.End);
    if (cut <= rows.First) continue;
    const uint64_t there = WrittenTiles(*plan_, plan_->Levels[k], rows.First, cut);
    files += there;
    bars_[std::min<std::size_t>(k, kLevelBarCount - 1)].Position += static_cast<int64_t>(there);
  }
  job_.SetTiles(files);
  for (int b = 0; b < kLevelBarCount; ++b)
    job_.Events().ShowLevelBar(b, bars_[static_cast<std::size_t>(b)]);
}

void TPixelLevels::MakePyramid() {
  pool_ = std::make_unique<TWorkerPool>(settings_.Threads);
  stateWrites_ = std::make_unique<TTaskChain>(*pool_);
  maxPending_ = pool_->Workers() == 0 ? 1 : 4 * pool_->Workers();
  encoding_.Quality = settings_.Quality;
  encoding_.FullChroma = settings_.Chroma == TChroma::Full444;
  icc_ = vorel().IccProfile;
  encoding_.Icc = icc_;
  pyramid_ = std::make_unique<TPixelPyramid>(
      *plan_, channels_, settings_.Filter, settings_.Background, span_,
      [this](TCutTile&& tile) { Submit(std::move(tile)); },
      part_.IsShard()
          ? TPixelPyramid::TLineOut([this](uint32_t, const float* values) { LineOut(values); })
          : TPixelPyramid::TLineOut(),
      pool_.get());
}

void TPixelLevels::Submit(TCutTile&& tile) {
  while (!pending_.empty() &&
         (pending_.size() >= maxPending_ || pendingBytes_ >= kTilesUnderWayBytes))
    WriteOldest();
  TPending job;
  std::vector<std::string> paths =
      tile.Whole ? layout_->WholePaths(*plan_)
                 : layout_->TilePaths(*plan_, plan_->Levels[tile.Level], tile.Column, tile.Row);
  job.Level = tile.Level;
  job.Whole = tile.Whole;
  job.Bytes = tile.Size;
  job.Named = !paths.empty();
  job.Counted = job.Named;
  if (settings_.SkipBlanks >= 0 && job.Named && !tile.Whole &&
      IsBlankTile(tile, settings_.Background, settings_.SkipBlanks)) {
    // Its bar moves in its turn, as for a written one.
    for (std::string& path : paths) skipped_.push_back(std::move(path));
    ++blankTiles_;
    job.Counted = false;
    std::promise<std::vector<uint8_t>> none;
    none.set_value({});
    job.File = none.get_future();
    job.Bytes = 0;
    pending_.push_back(std::move(job));
    return;
  }
  pendingBytes_ += job.Bytes;
  // The store is safe to write from several threads; a zip is not.
  TOutputSink* writer = store_ != nullptr ? sink_.get() : nullptr;
  // A tile the layout writes nowhere (one beside a centred image) is not encoded.
  const bool named = !paths.empty();
  if (writer == nullptr) job.Paths = std::move(paths);
  job.File = pool_->Submit([format = format_, encoding = encoding_, cut = std::move(tile), writer,
                            paths = std::move(paths), dropped = dropped_, named] {
    dropped->Check();
    if (!named) return std::vector<uint8_t>();
    std::vector<uint8_t> file =
        format->Encode({cut.Pixels.get(), cut.Width, cut.Height,
                        std::size_t{cut.Width} * cut.Channels, cut.Channels},
                       encoding);
    if (writer == nullptr) return file;
    dropped->Check();
    try {
      WriteTile(*writer, paths, file);
    } catch (...) {
      dropped->Drop(std::current_exception());
      throw;
    }
    return std::vector<uint8_t>();
  });
  pending_.push_back(std::move(job));
}

void TPixelLevels::LineOut(const float* values) {
  const std::size_t count =
      std::size_t{plan_->Levels[span_.EndLevel - 1].Width} * static_cast<std::size_t>(channels_);
  if (std::fwrite(values, sizeof(float), count, lines_.get()) != count)
    ThrowFileError("Cannot write file", store_->Shown(linesPath_), errno);
  linesBytes_ += count * sizeof(float);
  linesChecksum_.Add(values, count * sizeof(float));
}

void TPixelLevels::FlushLines() {
  // A state counts the lines before it: they are on the disk before it is.
  if (lines_ && (std::fflush(lines_.get()) != 0 || ::fdatasync(::fileno(lines_.get())) != 0))
    ThrowFileError("Cannot write file", store_->Shown(linesPath_), errno);
}

void TPixelLevels::CommitReady() {
  if (!waiting_ || !pyramid_->StateSaved(waitingTicket_) || !waiting_->File ||
      tilesTaken_ < waiting_->Marks.Tiles)
    return;
  // Whole, not necessarily there: a state lost with its folder's last change leaves the one
  // before, which counts fewer tiles and lines, and a run goes on from that as well.
  const std::shared_ptr<TStateAside> state = std::move(waiting_);
  if (lines_) {
    // A shard's lines, which this thread goes on writing, are on the disk before the state.
    FlushLines();
    state->File->Commit(TSync::File);
    return;
  }
  // Synced by a worker while this thread reads on; states follow one another.
  stateWrites_->Add([state] { state->File->Commit(TSync::File); });
}

void TPixelLevels::WriteOldest() {
  TPending oldest = std::move(pending_.front());
  pending_.pop_front();
  pendingBytes_ -= oldest.Bytes;
  const std::vector<uint8_t> file = oldest.File.get();
  if (!oldest.Paths.empty()) WriteTile(*sink_, oldest.Paths, file);
  if (oldest.Counted) job_.CountTileWritten();
  ++tilesTaken_;
  CommitReady();
  if (oldest.Whole || !oldest.Named) return;
  const std::size_t b = std::min<std::size_t>(oldest.Level, kLevelBarCount - 1);
  ++bars_[b].Position;
  job_.Events().ShowLevelBar(static_cast<int>(b), bars_[b]);
}

void TPixelLevels::WriteReady() {
  while (!pending_.empty() &&
         pending_.front().File.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    WriteOldest();
  CommitReady();
}

void TPixelLevels::Discard() {
  dropped_->Drop(nullptr);
  try {
    stateWrites_->WaitForAll();
  } catch (const std::exception&) {
    // The job ends for another reason already.
  }
  for (TPending& p : pending_)
    if (p.File.valid() && p.File.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
      p.File.wait();
  pending_.clear();
}

uint32_t TPixelLevels::Restore() {
  uint32_t y = span_.EntryLine;
  if (statePath_.empty()) return y;
  TPixelPyramid& pyramid = *pyramid_;
  TStateReading saved;
  if (part_.Resume)
    // The lines a builder holds, and a few numbers a level.
    saved = ReadState(
        *store_, statePath_, recordText_,
        TPixelPyramid::MemoryBound(*plan_, channels_, settings_.Filter) + (uint64_t{1} << 16));
  const std::vector<uint8_t> fresh = saved.State ? pyramid.SaveState() : std::vector<uint8_t>();
  if (saved.State && !pyramid.RestoreState(saved.State->Pyramid))
    saved.Refusal = "it does not fit this job's plan";
  else if (saved.State)
    saved.Refusal = WhyNotContinue(pyramid, *plan_, *layout_, format_->Name(), *store_, linesPath_,
                                   saved.State->Marks);
  if (saved.State && saved.Refusal.empty()) {
    y = pyramid.LinesReceived();
    tilesTaken_ = saved.State->Marks.Tiles;
    ShowTilesThere();
    linesBytes_ = saved.State->Marks.LinesBytes;
    linesChecksum_ = TChecksum(saved.State->Marks.LinesCrc);
    return y;
  }
  if (saved.State) pyramid.RestoreState(fresh);
  if (!saved.Refusal.empty())
    job_.Events().ShowMessage("The saved state " + store_->Shown(statePath_) + " is not used (" +
                              saved.Refusal + "): the job starts over.");
  store_->Remove(statePath_);
  return y;
}

void TPixelLevels::OpenLines() {
  if (linesPath_.empty()) return;
  // The lines after the saved state are made again.
  lines_ = OpenLinesFile(*store_, linesPath_, linesBytes_ > 0);
  if (!lines_ || ::ftruncate(::fileno(lines_.get()), static_cast<off_t>(linesBytes_)) != 0 ||
      std::fseek(lines_.get(), static_cast<long>(linesBytes_), SEEK_SET) != 0)
    ThrowFileError("Cannot write file", store_->Shown(linesPath_), errno);
  if (linesBytes_ != 0) return;
  const TRowBand band = ShardLines(*plan_, part_.Shard, part_.Shards);
  const std::vector<uint8_t> header = LinesHeader(recordText_, part_.Shard, band.End - band.First);
  if (std::fwrite(header.data(), 1, header.size(), lines_.get()) != header.size())
    ThrowFileError("Cannot write file", store_->Shown(linesPath_), errno);
  linesBytes_ = header.size();
  linesChecksum_.Add(header.data(), header.size());
}

void TPixelLevels::Feed(uint32_t y) {
  if (part_.Merge)
    FeedMerge();
  else
    FeedLines(y);
}

void TPixelLevels::FeedMerge() {
  // The shards' lines of the split level, in order, make the levels below it.
  const uint32_t m = span_.EntryLevel;
  const std::size_t count =
      std::size_t{plan_->Levels[m].Width} * static_cast<std::size_t>(channels_);
  std::vector<float> values(count);
  const auto linesOf = [&](uint32_t k) {
    return ShardMarkName(k, part_.Shards) + kShardLinesSuffix;
  };
  // Every shard's lines are checked whole before the first tile is made from them.
  for (uint32_t k = 1; k <= part_.Shards; ++k) {
    const TRowBand band = ShardLines(*plan_, k, part_.Shards);
    CheckShardLines(*store_, linesOf(k), recordText_, k, band.End - band.First, count);
  }
  for (uint32_t k = 1; k <= part_.Shards && !job_.StopRequested; ++k) {
    const TRowBand band = ShardLines(*plan_, k, part_.Shards);
    TShardLines file(*store_, linesOf(k), recordText_, k, band.End - band.First, count);
    SetStatus("Merging shard " + FormatGrouped(k) + "/" + FormatGrouped(part_.Shards));
    job_.Pump();
    for (uint32_t n = band.First; n < band.End; ++n) {
      file.Next(values.data());
      pyramid_->PushValues(values.data());
      WriteReady();
    }
    file.Finish();
  }
}

void TPixelLevels::FeedLines(uint32_t y) {
  TVorel& source = vorel();
  const std::string total = FormatGrouped(source.Height);
  // Level-0 lines are the source's, unless the plan sets the image on a canvas: then the
  // source's line s is line s + top, and the lines above and below it are background.
  const uint32_t top = plan_->ImageY;
  const uint32_t height = plan_->Levels[0].Height;
  const uint32_t first = std::min(y > top ? y - top : 0, source.Height);
  if (first > 0 && !SeekInLine(source, first))
    for (uint32_t before = 0; before < first; ++before) {
      if (before % 256 == 0) {
        SetStatus("Skipping to line " + FormatGrouped(int64_t{first} + 1) + "/" + total);
        job_.Pump();
        if (job_.StopRequested) break;
      }
      if (ReadInLine(source, before) == 0) throw TReadFailed({.Reason = ReadFailureText(source)});
    }
  // The state is taken once the tiles of a full-resolution tile row are cut, when the lines
  // read since the last one outweigh it four times: a state costs about as much as its size
  // in lines, so saving costs at most a quarter of the reading, and a kill loses at most
  // four states' worth of lines plus a tile row.
  lineBytes_ = uint64_t{source.Width} * static_cast<uint64_t>(channels_);
  std::vector<uint8_t> line(std::size_t{plan_->Levels[0].Width} * channels_);
  for (; y < height && !pyramid_->Done(); ++y) {
    const bool inImage = y >= top && y - top < source.Height;
    if (y % 16 == 0) {
      const uint32_t shown = std::min(std::max(y, top) - top, source.Height - 1);
      SetStatus("Reading line " + FormatGrouped(int64_t{shown} + 1) + "/" + total);
      job_.Pump();
      if (job_.StopRequested) break;
    }
    if (inImage) {
      PushLine(y - top, line);
    } else {
      FillBackground(pyramid_->NextLine(), plan_->Levels[0].Width);
      pyramid_->LineWritten();
    }
    WriteReady();
    bytesSinceSave_ += lineBytes_;
    if (SaveDue(y)) SaveState();
  }
}

void TPixelLevels::PushLine(uint32_t y, std::vector<uint8_t>& line) {
  TVorel& source = vorel();
  const uint32_t left = plan_->ImageX;
  const std::size_t right = plan_->Levels[0].Width - left - source.Width;
  if (source.BytesPerPixel == channels_) {
    // Read straight into the pyramid's band.
    uint8_t* band = pyramid_->NextLine();
    if (ReadInLine(source, y, band + std::size_t{left} * channels_) == 0)
      throw TReadFailed({.Reason = ReadFailureText(source)});
    if (left > 0 || right > 0) {
      FillBackground(band, left);
      FillBackground(band + (std::size_t{left} + source.Width) * channels_, right);
    }
    pyramid_->LineWritten();
    return;
  }
  if (ReadInLine(source, y) == 0) throw TReadFailed({.Reason = ReadFailureText(source)});
  const uint8_t* bytes = source.InBuffer.get();
  uint8_t* pixels = line.data() + std::size_t{left} * 3;
  for (uint32_t x = 0; x < source.Width; ++x)
    std::copy_n(bytes + std::size_t{x} * source.BytesPerPixel, 3, &pixels[std::size_t{x} * 3]);
  if (left > 0 || right > 0) {
    FillBackground(line.data(), left);
    FillBackground(pixels + std::size_t{source.Width} * 3, right);
  }
  pyramid_->PushLine(line.data());
}

void TPixelLevels::FillBackground(uint8_t* pixels, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * channels_;
    std::copy_n(settings_.Background.begin(), 3, p);
    if (channels_ == 4) p[3] = 0;
  }
}

bool TPixelLevels::SaveDue(uint32_t y) {
  return !statePath_.empty() && (y + 1) % plan_->TileSize == plan_->Overlap % plan_->TileSize &&
         bytesSinceSave_ >= 4 * LastStateBytes() && !pyramid_->Done();
}

uint64_t TPixelLevels::LastStateBytes() {
  if (lastTaken_) {
    // Taken a tile row ago or more: the wait is for what is rarely still under way.
    pyramid_->WaitForState(lastTicket_);
    lastSave_ = lastTaken_->Bytes;
    lastTaken_.reset();
  }
  return lastSave_;
}

void TPixelLevels::SaveState() {
  // The last one, taken by now (SaveDue waited for its size), is kept if its tiles are in.
  CommitReady();
  bytesSinceSave_ = 0;
  // Written where the builder takes it, on a worker while this thread reads on: the tiles
  // it counts are those cut before it, whoever cuts them.
  const auto state = std::make_shared<TStateAside>();
  state->Marks = {linesBytes_, linesChecksum_.Value(), 0};
  const uint64_t ticket = pyramid_->SaveStateLater(
      [state, store = store_, path = statePath_, record = recordText_, before = tilesBefore_](
          uint64_t bytes, uint64_t cut, const TPixelPyramid::TStatePieces& pieces) {
        state->Marks.Tiles = before + cut;
        state->Bytes = bytes;
        state->File = WriteStateAside(*store, path, record, state->Marks, bytes, pieces);
      });
  // One still waiting for its tiles gives way to this one, which counts more: its
  // temporary goes.
  waiting_ = state;
  waitingTicket_ = ticket;
  lastTaken_ = state;
  lastTicket_ = ticket;
  CommitReady();
}

bool TPixelLevels::Drain() {
  if (job_.StopRequested) {
    SetStatus("Aborting...");
    Discard();
    SetStatus("Tiling aborted");
    job_.SetOutcome(TJobOutcome::Aborted);
    return false;
  }
  SetStatus("Writing tiles");
  try {
    while (!pending_.empty()) WriteOldest();
    CommitReady();
    stateWrites_->WaitForAll();
  } catch (...) {
    Discard();
    throw;
  }
  return true;
}

void TPixelLevels::EndShard() {
  // The merge writes the page and descriptors once every shard is done.
  // The merge relies on the lines once the mark is there: they are on the disk first.
  const std::string done = partName_ + kShardLinesSuffix;
  const uint32_t sum = linesChecksum_.Value();
  if (std::fwrite(&sum, sizeof sum, 1, lines_.get()) != 1 || std::fflush(lines_.get()) != 0 ||
      ::fdatasync(::fileno(lines_.get())) != 0 || std::fclose(lines_.release()) != 0)
    ThrowFileError("Cannot write file", store_->Shown(done), errno);
  store_->Rename(linesPath_, done, true);
  MarkShardDone(*sink_, "", record_, part_);
  store_->Remove(statePath_);
  SetStatus("Shard " + FormatGrouped(part_.Shard) + "/" + FormatGrouped(part_.Shards) +
            " completed. " + FormatGrouped(static_cast<int64_t>(job_.Tiles())) + " tiles created");
  job_.SetOutcome(TJobOutcome::Completed);
}

void TPixelLevels::Finish() {
  SetStatus("Writing the viewer files");
  if (const TSourceProperties properties = SourceProperties(); !properties.empty())
    sink_->WriteText(SourcePropertiesPath(plan_->ImageName), SourcePropertiesJson(properties));
  if (skipped_.empty()) {
    layout_->Finish(*plan_, *sink_);
  } else {
    TBlankNotingSink noting(*sink_,
                            BlankTilesScript(skipped_, settings_.Background, channels_ == 4));
    layout_->Finish(*plan_, noting);
  }
  const std::string archive = layout_->AssetArchive();
  if (!archive.empty() && WritesPage()) {
    const std::filesystem::path archivePath = job_.AssetFolder() / archive;
    std::error_code missing;
    if (std::filesystem::is_regular_file(archivePath, missing)) {
      const TPageCaption caption{settings_.Title, settings_.Attribution};
      ExtractViewerAssets(archivePath, *sink_, "",
                          [&](const std::string& path, std::string& bytes) {
                            if (path == layout_->PageName()) CaptionPage(bytes, caption);
                          });
      if (!layout_->PageName().empty()) job_.SetPage(settings_.Output / layout_->PageName());
    } else {
      job_.Events().ShowMessage("The viewer page is not written: " + archivePath.string() +
                                " is missing.");
    }
  }
  sink_->Commit();
  if (part_.Merge) EndMerge(*sink_, "", *store_, record_);
  if (!statePath_.empty()) store_->Remove(statePath_);
  const auto written = static_cast<int64_t>(job_.Tiles());
  SetStatus("Tiling completed. " + FormatGrouped(written) + " tiles created" +
            (blankTiles_ > 0
                 ? ", " + FormatGrouped(static_cast<int64_t>(blankTiles_)) + " blank ones left out"
                 : std::string()));
  job_.SetOutcome(TJobOutcome::Completed);
}

std::unique_ptr<TLevelSource> MakePixelLevels(TJob& job) {
  return std::make_unique<TPixelLevels>(job);
}

}  // namespace ardentile
