#include "engine/PyramidJob.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>

#include "base/Failure.h"
#include "engine/HalvingFilter.h"
#include "engine/JobClaim.h"
#include "engine/JobFolder.h"
#include "engine/JobState.h"
#include "engine/OutputLock.h"
#include "engine/PixelPyramid.h"
#include "engine/PyramidSpan.h"
#include "engine/TileCheck.h"
#include "engine/WorkerPool.h"
#include "layouts/AtomicFile.h"
#include "layouts/FolderSink.h"
#include "layouts/PyramidFiles.h"
#include "layouts/PyramidLayout.h"
#include "layouts/ViewerAssets.h"
#include "layouts/WebText.h"
#include "layouts/ZipSink.h"
#include "raster/TileFormat.h"
#include "source/VorelUtils.h"

namespace ardentile {
namespace {

// Tiles cut and not yet written: enough to keep every worker busy while the job's thread
// reads and filters, few enough that a very wide image does not hold a whole tile row twice.
constexpr uint64_t kTilesUnderWayBytes = uint64_t{256} << 20;
// The largest state kept in memory while the tiles cut before it are written (or
// TJobSettings::WaitingStateBytes if smaller). A larger one waits for them and is written
// straight from the builder: a short stall every few tile rows instead of a copy that would
// add its size to the peak.
constexpr uint64_t kWaitingStateBytes = uint64_t{4} << 20;

// Passes writes on to a folder, refusing any that would replace the job's own input: an
// input that lies in the output tree under a name the job writes (or a link to it there)
// is the user's, not a file of the pyramid.
class TInputGuardSink final : public TOutputSink {
 public:
  TInputGuardSink(std::unique_ptr<TOutputSink> inner, std::filesystem::path root,
                  const std::filesystem::path& input)
      : inner_(std::move(inner)), root_(std::move(root)) {
    struct stat info {};
    known_ = ::stat(input.c_str(), &info) == 0;
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  void Write(const std::string& path, std::span<const uint8_t> bytes) override {
    Guard(path);
    inner_->Write(path, bytes);
  }
  void WriteSame(const std::string& path, const std::string& existing,
                 std::span<const uint8_t> bytes) override {
    Guard(path);
    inner_->WriteSame(path, existing, bytes);
  }
  void Commit() override { inner_->Commit(); }

 private:
  void Guard(const std::string& path) const {
    struct stat info {};
    const std::filesystem::path target = root_ / path;
    if (known_ && ::stat(target.c_str(), &info) == 0 && info.st_dev == device_ &&
        info.st_ino == inode_)
      throw std::runtime_error("The output folder holds the input file as " + target.string() +
                               ", which the job would write over: choose another output folder.");
  }

  std::unique_ptr<TOutputSink> inner_;
  std::filesystem::path root_;
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// A line of the source could not be read: the reason, which the host shows its own way.
class TReadFailed : public TFailure {
 public:
  using TFailure::TFailure;
};

struct TPending {
  std::future<std::vector<uint8_t>> File;
  std::vector<std::string> Paths;
  uint32_t Level = 0;
  bool Whole = false;  // a whole level, not one of the tiles its bar counts
  std::size_t Bytes = 0;
};

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// Written aside and renamed over the last one, so that a kill leaves one state or the other.
// The builder's state, pyramidBytes long, comes from `body`, piece by piece.
void WriteState(const std::string& path, const std::string& record, const TStateMarks& marks,
                uint64_t pyramidBytes,
                const std::function<void(const TPixelPyramid::TStateOut&)>& body) {
  const std::vector<uint8_t> header = StateHeader(record, marks, pyramidBytes);
  TChecksum checksum;
  checksum.Add(header.data(), header.size());
  uint64_t bodyBytes = 0;
  TAtomicFile file(path);
  file.Write(header.data(), header.size());
  body([&](const void* bytes, std::size_t size) {
    checksum.Add(bytes, size);
    bodyBytes += size;
    file.Write(bytes, size);
  });
  if (bodyBytes != pyramidBytes)
    throw std::logic_error("The builder's state is not the size it gave");
  const uint32_t sum = checksum.Value();
  file.Write(&sum, sizeof sum);
  file.Commit();
}

// A shard's lines file: made new, or the one an earlier run of the shard made, to go on with.
// Never opened through a link, nor when it has another name too (a hard link to a file
// elsewhere): it would be written through.
TFile OpenLinesFile(const std::string& path, bool goOn) {
  const int fd =
      goOn ? ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW) : CreateFreshFile(path);
  if (fd < 0) ThrowFileError("Cannot write file", path, errno);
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
                           const TPyramidLayout& layout, std::string_view format,
                           const std::string& folder, const std::string& linesPath,
                           const TStateMarks& marks) {
  const TPyramidSpan& span = pyramid.Span();
  for (uint32_t k = span.EntryLevel; k < span.EndLevel; ++k) {
    const TRowBand& rows = span.TileRows[k];
    const uint32_t cut = std::min(pyramid.TileRowsCut(k), rows.End);
    for (uint32_t row = rows.First; row < cut; ++row)
      for (uint32_t column = 0; column < plan.Levels[k].Columns; ++column)
        for (const std::string& path : layout.TilePaths(plan, plan.Levels[k], column, row))
          if (!LooksLikeWholeTile(folder + path, format))
            return "the tile " + path + " it counts as written is missing or cut short";
  }
  // A lines file that is not a regular file of its own is refused when it is opened to go
  // on with.
  TRegularFile lines(linesPath);
  if (linesPath.empty() || !lines.IsOpen()) return {};
  TChecksum checksum;
  std::vector<uint8_t> piece(std::size_t{1} << 20);
  for (uint64_t left = marks.LinesBytes; left > 0;) {
    const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(left, piece.size()));
    if (!lines.Read(piece.data(), size)) break;
    checksum.Add(piece.data(), size);
    left -= size;
  }
  if (lines.Size() < marks.LinesBytes || checksum.Value() != marks.LinesCrc)
    return "the lines file " + linesPath + " does not hold the lines it counts";
  return {};
}

// Bytes a job holds at most for an image of that width, whatever its height: the bands of
// every level, the tiles under way and a state kept for continuing.
uint64_t PlannedBytes(const TPyramidPlan& plan, int channels, int filter) {
  return TPixelPyramid::MemoryBound(plan, channels, filter) + kTilesUnderWayBytes +
         kWaitingStateBytes;
}

}  // namespace

TPyramidJob::TPyramidJob(TVorel& vorel, TJobEvents& events, TJobSettings settings,
                         const TJobPart& part)
    : vorel_(vorel),
      events_(events),
      settings_(std::move(settings)),
      Part(part),
      AssetFolder(settings_.AssetFolder.empty() ? std::filesystem::path(ExecutableFolder())
                                                : settings_.AssetFolder) {}

std::filesystem::path TPyramidJob::OutputPath() const {
  if (settings_.Container == TContainer::Folder) return settings_.Output;
  std::filesystem::path zip = settings_.Output;
  zip += ".zip";
  return zip;
}

void TPyramidJob::SetStatus(const std::string& text) {
  status_ = text;
  events_.ShowStatus(status_);
}

void TPyramidJob::Pump() {
  if (events_.ShouldStop()) StopRequested = true;
}

TJobResult TPyramidJob::Run() {
  // Tiles are a few hundred KiB each: kept in the heap rather than mapped and unmapped for
  // every one, they cost no page faults after the first.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  StopRequested = false;
  tiles_ = 0;
  page_.clear();
  events_.JobStarted();
  lock_.reset();
  try {
    Body();
  } catch (const TReadFailed& failure) {
    CloseInFile(vorel_);
    reason_ = failure.what();
    events_.ShowReadFailure(reason_);
    SetStatus("Tiling failed");
    outcome_ = TJobOutcome::Failed;
  } catch (const std::exception& failure) {
    CloseInFile(vorel_);
    reason_ = failure.what();
    events_.ShowMessage(reason_);
    SetStatus("Tiling failed");
    outcome_ = TJobOutcome::Failed;
  }
  TakeBackUnusedFolder();
  lock_.reset();
  const bool completed = outcome_ == TJobOutcome::Completed;
  return {outcome_, tiles_, OutputPath(), completed ? page_ : std::filesystem::path(),
          completed ? std::string() : reason_};
}

void TPyramidJob::TakeBackUnusedFolder() {
  if (!lock_ || outcome_ != TJobOutcome::Failed || tiles_ > 0 || !settings_.TakeBackWhenUnused ||
      !Part.IsWhole() || Part.Resume)
    return;
  try {
    RemoveUnusedJobFiles(folder_, AssetFolder, hadRecord_);
  } catch (const std::exception& failure) {
    events_.ShowMessage(failure.what());
  }
}

void TPyramidJob::Body() {
  outcome_ = TJobOutcome::Failed;
  SetStatus("Preparing data...");
  const TPyramidLayout* layout = FindPyramidLayout(settings_.Layout);
  if (layout == nullptr) throw std::invalid_argument("Unknown layout " + settings_.Layout);
  const TTileFormat* format = FindTileFormat(settings_.Format);
  if (format == nullptr) throw std::invalid_argument("Unknown tile format " + settings_.Format);
  if (!vorel_.Valid) throw std::runtime_error("File not found or bad file!");
  const TPyramidPlan plan = layout->Plan(vorel_.Width, vorel_.Height, settings_);

  vorel_.KeepAlpha = format->KeepsAlpha();
  vorel_.Background = settings_.Background;
  outcome_ = TJobOutcome::OpenFailed;
  if (!OpenInFile(vorel_, settings_.Input.string(), reader_)) {
    reason_ = reader_.First();
    SetStatus("Cannot open " + settings_.Input.string());
    return;
  }
  outcome_ = TJobOutcome::Failed;
  const int channels = vorel_.HasAlpha && vorel_.BytesPerPixel == 4 ? 4 : 3;
  const uint64_t bound = PlannedBytes(plan, channels, settings_.Filter);
  if (bound > settings_.MemoryBudget)
    throw std::runtime_error(
        "An image " + FormatGrouped(vorel_.Width) + " pixels wide with tiles of " +
        std::to_string(plan.TileSize) + " needs " + FormatGrouped(int64_t(bound >> 20)) +
        " MiB, more than the " + FormatGrouped(int64_t(settings_.MemoryBudget >> 20)) +
        " MiB allowed: choose smaller tiles.");

  if (!Part.IsWhole() || Part.Resume) {
    if (settings_.Container == TContainer::Zip)
      throw std::runtime_error(
          "A job is continued, split into shards or merged in a folder, not in a zip file.");
  }
  const THalvingKernel kernel = HalvingKernel(settings_.Filter);
  const TPyramidSpan span = SpanOf(plan, kernel, Part);

  std::unique_ptr<TOutputSink> sink;
  // A folder is this job's alone while it runs (or its shards'): another job into it is
  // refused at once. What an earlier job of any layout left there goes before the first
  // tile, and the folder's record names this job.
  TJobRecord record;
  std::string recordText;
  std::string folder;
  if (settings_.Container == TContainer::Zip) {
    sink = std::make_unique<TZipSink>(OutputPath(), IsUtf8(plan.ImageName));
  } else {
    folder = (settings_.Output / "").string();
    // Makes the folder.
    auto inner = std::make_unique<TFolderSink>(settings_.Output);
    record = PyramidJobRecord(*layout, plan, settings_.Input, !vorel_.IccProfile.empty());
    std::error_code ignored;
    hadRecord_ = std::filesystem::exists(folder + kJobRecordName, ignored);
    lock_ = ClaimJobFolder(folder, record, Part, AssetFolder, settings_.Input.string());
    folder_ = folder;
    TJobRecord sharded = record;
    sharded.Shards = Part.Shards;
    recordText = FormatJobRecord(sharded);
    sink = std::make_unique<TInputGuardSink>(std::move(inner), settings_.Output, settings_.Input);
  }
  const std::string partName =
      Part.IsShard() ? ShardMarkName(Part.Shard, Part.Shards) : std::string();
  const std::string statePath =
      folder.empty() || Part.Merge
          ? std::string()
          : folder + (Part.IsShard() ? partName + kJobStateSuffix : std::string(kJobStateName));
  const std::string linesPath =
      Part.IsShard() ? folder + partName + kShardLinesSuffix + kPartSuffix : std::string();

  // Progress: bar k for level k, the levels from 10 on sharing bar 10; the tiles this part
  // of the job makes.
  std::array<TLevelBar, kLevelBarCount> bars{};
  for (const TLevelPlan& level : plan.Levels) {
    TLevelBar& named = bars[std::min<std::size_t>(level.Index, kLevelBarCount - 1)];
    if (named.FirstLevel < 0) named.FirstLevel = level.Number;
    named.LastLevel = level.Number;
    const TRowBand& rows = span.TileRows[level.Index];
    if (rows.First >= rows.End) continue;
    TLevelBar& bar = bars[std::min<std::size_t>(level.Index, kLevelBarCount - 1)];
    if (!bar.Visible) bar.Maximum = 0;
    bar.Maximum += int64_t{level.Columns} * (rows.End - rows.First);
    bar.Visible = true;
  }
  for (int b = 0; b < kLevelBarCount; ++b)
    events_.ShowLevelBar(b, bars[static_cast<std::size_t>(b)]);

  TWorkerPool pool(settings_.Threads);
  const std::size_t maxPending = pool.Workers() == 0 ? 1 : 16 * pool.Workers();
  std::deque<TPending> pending;
  std::size_t pendingBytes = 0;
  TTileEncoding encoding;
  encoding.Quality = settings_.Quality;
  encoding.FullChroma = settings_.Chroma == TChroma::Full444;
  const std::vector<uint8_t> icc = vorel_.IccProfile;
  encoding.Icc = icc;

  // A shard's lines of the split level, for the merge.
  TFile lines;
  uint64_t linesBytes = 0;
  TChecksum linesChecksum;
  // A state taken at the end of a tile row goes to its file once the tiles cut before it
  // are all written; reading goes on meanwhile. A newer one replaces it.
  std::optional<TSavedState> waiting;
  const auto writeWaiting = [&] {
    if (lines && std::fflush(lines.get()) != 0)
      ThrowFileError("Cannot write file", linesPath, errno);
    WriteState(statePath, recordText, waiting->Marks, waiting->Pyramid.size(),
               [&](const TPixelPyramid::TStateOut& out) {
                 out(waiting->Pyramid.data(), waiting->Pyramid.size());
               });
    waiting.reset();
  };
  const auto writeOldest = [&] {
    TPending oldest = std::move(pending.front());
    pending.pop_front();
    pendingBytes -= oldest.Bytes;
    const std::vector<uint8_t> file = oldest.File.get();
    for (std::size_t i = 0; i < oldest.Paths.size(); ++i)
      if (i == 0)
        sink->Write(oldest.Paths[0], file);
      else
        sink->WriteSame(oldest.Paths[i], oldest.Paths[0], file);
    ++tiles_;
    if (waiting && tiles_ >= waiting->Marks.Tiles) writeWaiting();
    if (oldest.Whole) return;
    TLevelBar& bar = bars[std::min<std::size_t>(oldest.Level, kLevelBarCount - 1)];
    ++bar.Position;
    events_.ShowLevelBar(static_cast<int>(std::min<std::size_t>(oldest.Level, kLevelBarCount - 1)),
                         bar);
  };
  const auto writeReady = [&] {
    while (!pending.empty() &&
           pending.front().File.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      writeOldest();
  };
  const auto discard = [&] {
    for (TPending& p : pending)
      if (p.File.valid() &&
          p.File.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
        p.File.wait();
    pending.clear();
  };

  const auto lineOut = [&](uint32_t, const float* values) {
    const std::size_t count =
        std::size_t{plan.Levels[span.EndLevel - 1].Width} * static_cast<std::size_t>(channels);
    if (std::fwrite(values, sizeof(float), count, lines.get()) != count)
      ThrowFileError("Cannot write file", linesPath, errno);
    linesBytes += count * sizeof(float);
    linesChecksum.Add(values, count * sizeof(float));
  };
  TPixelPyramid pyramid(
      plan, channels, settings_.Filter, settings_.Background, span,
      [&](TCutTile&& tile) {
        while (!pending.empty() &&
               (pending.size() >= maxPending || pendingBytes >= kTilesUnderWayBytes))
          writeOldest();
        TPending job;
        job.Paths = tile.Whole
                        ? layout->WholePaths(plan)
                        : layout->TilePaths(plan, plan.Levels[tile.Level], tile.Column, tile.Row);
        job.Level = tile.Level;
        job.Whole = tile.Whole;
        job.Bytes = tile.Size;
        pendingBytes += job.Bytes;
        job.File = pool.Submit([format, encoding, cut = std::move(tile)] {
          const TTilePixels pixels{cut.Pixels.get(), cut.Width, cut.Height,
                                   std::size_t{cut.Width} * cut.Channels, cut.Channels};
          return format->Encode(pixels, encoding);
        });
        pending.push_back(std::move(job));
      },
      Part.IsShard() ? TPixelPyramid::TLineOut(lineOut) : TPixelPyramid::TLineOut(), &pool);

  // Where this run starts: where an interrupted one last saved its state, or the start.
  uint32_t y = span.EntryLine;
  if (!statePath.empty()) {
    TStateReading saved;
    if (Part.Resume)
      // The lines a builder holds, and a few numbers a level.
      saved = ReadState(
          statePath, recordText,
          TPixelPyramid::MemoryBound(plan, channels, settings_.Filter) + (uint64_t{1} << 16));
    const std::vector<uint8_t> fresh = saved.State ? pyramid.SaveState() : std::vector<uint8_t>();
    if (saved.State && !pyramid.RestoreState(saved.State->Pyramid))
      saved.Refusal = "it does not fit this job's plan";
    else if (saved.State)
      saved.Refusal = WhyNotContinue(pyramid, plan, *layout, format->Name(), folder, linesPath,
                                     saved.State->Marks);
    if (saved.State && saved.Refusal.empty()) {
      y = pyramid.LinesReceived();
      tiles_ = saved.State->Marks.Tiles;
      linesBytes = saved.State->Marks.LinesBytes;
      linesChecksum = TChecksum(saved.State->Marks.LinesCrc);
    } else {
      if (saved.State) pyramid.RestoreState(fresh);
      if (!saved.Refusal.empty())
        events_.ShowMessage("The saved state " + statePath + " is not used (" + saved.Refusal +
                            "): the job starts over.");
      if (::unlink(statePath.c_str()) != 0 && errno != ENOENT)
        ThrowFileError("Cannot remove file", statePath, errno);
    }
  }
  if (!linesPath.empty()) {
    // The lines after the saved state are made again.
    lines = OpenLinesFile(linesPath, linesBytes > 0);
    if (!lines || ::ftruncate(::fileno(lines.get()), static_cast<off_t>(linesBytes)) != 0 ||
        std::fseek(lines.get(), static_cast<long>(linesBytes), SEEK_SET) != 0)
      ThrowFileError("Cannot write file", linesPath, errno);
    if (linesBytes == 0) {
      const TRowBand band = ShardLines(plan, Part.Shard, Part.Shards);
      const std::vector<uint8_t> header =
          LinesHeader(recordText, Part.Shard, band.End - band.First);
      if (std::fwrite(header.data(), 1, header.size(), lines.get()) != header.size())
        ThrowFileError("Cannot write file", linesPath, errno);
      linesBytes = header.size();
      linesChecksum.Add(header.data(), header.size());
    }
  }
  // The state is taken once the tiles of a full-resolution tile row are cut, when the lines
  // read since the last one outweigh it four times: a state costs about as much as its size
  // in lines, so saving costs at most a quarter of the reading, and a kill loses at most
  // four states' worth of lines plus a tile row.
  const uint64_t lineBytes = uint64_t{vorel_.Width} * static_cast<uint64_t>(channels);
  uint64_t bytesSinceSave = 0;
  uint64_t lastSave = 0;
  const auto saveState = [&] {
    lastSave = pyramid.StateBytes();
    bytesSinceSave = 0;
    if (lastSave > std::min(settings_.WaitingStateBytes, kWaitingStateBytes)) {
      // Too large to keep a copy of while the workers finish: wait for them, then write it
      // straight from the builder.
      waiting.reset();
      while (!pending.empty()) writeOldest();
      if (lines && std::fflush(lines.get()) != 0)
        ThrowFileError("Cannot write file", linesPath, errno);
      WriteState(statePath, recordText, {linesBytes, linesChecksum.Value(), tiles_},
                 pyramid.StateBytes(),
                 [&](const TPixelPyramid::TStateOut& out) { pyramid.SaveState(out); });
      return;
    }
    waiting.emplace();
    waiting->Marks = {linesBytes, linesChecksum.Value(), tiles_ + pending.size()};
    waiting->Pyramid = pyramid.SaveState();
    if (pending.empty()) writeWaiting();
  };

  std::vector<uint8_t> line(std::size_t{vorel_.Width} * channels);
  const std::string total = FormatGrouped(vorel_.Height);
  try {
    if (Part.Merge) {
      // The shards' lines of the split level, in order, make the levels below it.
      const uint32_t m = span.EntryLevel;
      const std::size_t count =
          std::size_t{plan.Levels[m].Width} * static_cast<std::size_t>(channels);
      std::vector<float> values(count);
      const auto linesOf = [&](uint32_t k) {
        return folder + ShardMarkName(k, Part.Shards) + kShardLinesSuffix;
      };
      // Every shard's lines are checked whole before the first tile is made from them.
      for (uint32_t k = 1; k <= Part.Shards; ++k) {
        const TRowBand band = ShardLines(plan, k, Part.Shards);
        CheckShardLines(linesOf(k), recordText, k, band.End - band.First, count);
      }
      for (uint32_t k = 1; k <= Part.Shards && !StopRequested; ++k) {
        const TRowBand band = ShardLines(plan, k, Part.Shards);
        TShardLines file(linesOf(k), recordText, k, band.End - band.First, count);
        SetStatus("Merging shard " + FormatGrouped(k) + "/" + FormatGrouped(Part.Shards));
        Pump();
        for (uint32_t n = band.First; n < band.End; ++n) {
          file.Next(values.data());
          pyramid.PushValues(values.data());
          writeReady();
        }
        file.Finish();
      }
    } else {
      if (y > 0 && !SeekInLine(vorel_, y))
        for (uint32_t before = 0; before < y; ++before) {
          if (before % 256 == 0) {
            SetStatus("Skipping to line " + FormatGrouped(int64_t{y} + 1) + "/" + total);
            Pump();
            if (StopRequested) break;
          }
          if (ReadInLine(vorel_, before) == 0)
            throw TReadFailed({.Reason = ReadFailureText(vorel_)});
        }
      for (; y < vorel_.Height && !pyramid.Done(); ++y) {
        if (y % 16 == 0) {
          SetStatus("Reading line " + FormatGrouped(int64_t{y} + 1) + "/" + total);
          Pump();
          if (StopRequested) break;
        }
        if (ReadInLine(vorel_, y) == 0) throw TReadFailed({.Reason = ReadFailureText(vorel_)});
        const uint8_t* source = vorel_.InBuffer.get();
        if (vorel_.BytesPerPixel == channels) {
          pyramid.PushLine(source);
        } else {
          for (uint32_t x = 0; x < vorel_.Width; ++x)
            std::copy_n(source + std::size_t{x} * vorel_.BytesPerPixel, 3,
                        &line[std::size_t{x} * 3]);
          pyramid.PushLine(line.data());
        }
        writeReady();
        bytesSinceSave += lineBytes;
        if (!statePath.empty() && (y + 1) % plan.TileSize == plan.Overlap % plan.TileSize &&
            bytesSinceSave >= 4 * lastSave && !pyramid.Done())
          saveState();
      }
    }
  } catch (...) {
    discard();
    throw;
  }
  CloseInFile(vorel_);
  if (StopRequested) {
    SetStatus("Aborting...");
    discard();
    SetStatus("Tiling aborted");
    outcome_ = TJobOutcome::Aborted;
    return;
  }
  SetStatus("Writing tiles");
  try {
    while (!pending.empty()) writeOldest();
  } catch (...) {
    discard();
    throw;
  }
  if (Part.IsShard()) {
    // The merge writes the page and descriptors once every shard is done.
    const std::string done = folder + partName + kShardLinesSuffix;
    const uint32_t sum = linesChecksum.Value();
    if (std::fwrite(&sum, sizeof sum, 1, lines.get()) != 1 || std::fclose(lines.release()) != 0 ||
        std::rename(linesPath.c_str(), done.c_str()) != 0)
      ThrowFileError("Cannot write file", done, errno);
    MarkShardDone(*sink, "", record, Part);
    ::unlink(statePath.c_str());
    SetStatus("Shard " + FormatGrouped(Part.Shard) + "/" + FormatGrouped(Part.Shards) +
              " completed. " + FormatGrouped(static_cast<int64_t>(tiles_)) + " tiles created");
    outcome_ = TJobOutcome::Completed;
    return;
  }
  SetStatus("Writing the viewer files");
  layout->Finish(plan, *sink);
  const std::string archive = layout->AssetArchive();
  if (!archive.empty()) {
    const std::filesystem::path archivePath = AssetFolder / archive;
    std::error_code missing;
    if (std::filesystem::is_regular_file(archivePath, missing)) {
      ExtractViewerAssets(archivePath, *sink, "");
      if (!layout->PageName().empty()) page_ = OutputPath() / layout->PageName();
    } else {
      events_.ShowMessage("The viewer page is not written: " + archivePath.string() +
                          " is missing.");
    }
  }
  sink->Commit();
  if (settings_.Container == TContainer::Zip) page_.clear();
  if (Part.Merge) {
    // The folder now holds exactly what one run of the whole job leaves.
    WriteJobRecord(*sink, "", record);
    RemoveShardMarks(folder);
  }
  if (!statePath.empty()) ::unlink(statePath.c_str());
  SetStatus("Tiling completed. " + FormatGrouped(static_cast<int64_t>(tiles_)) + " tiles created");
  outcome_ = TJobOutcome::Completed;
}

}  // namespace ardentile
