/*
 * Builds the headers of two kinds of file, a job's saved state and a shard's lines, and reads such
 * files back with every check made before their content is relied on. Both begin with a fixed text
 * line, the record's length and the record, then numbers of eight bytes each. The readers take the
 * bytes strictly in file order and add them to one running checksum, which must equal the last
 * four bytes. A state that fails a check comes back as a refusal text, while lines that fail one
 * end in a thrown failure.
 */
#include "engine/JobState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/Failure.h"

namespace ardentile {
namespace {

// Compared byte for byte with the file's start, so a file with another number in this line is
// refused.
constexpr std::string_view kStateStart = "ardentile-state 2\n";
constexpr std::string_view kLinesStart = "ardentile-lines 1\n";
// Far beyond anything a filter makes of 8-bit pixels, far below where a sum of a few taps
// overflows: a line value outside it is not one a shard wrote.
constexpr float kLargestValue = 1e6f;

// Each number takes eight bytes in the machine's own byte order; narrower arguments are widened by
// the parameter, which is what ReadNumber counts on.
void AppendNumber(std::vector<uint8_t>& out, uint64_t value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

// The start every file of the job has: its first line, then the job's record.
std::vector<uint8_t> StartWithRecord(std::string_view start, const std::string& record) {
  std::vector<uint8_t> header(start.begin(), start.end());
  // With a record of 100 bytes the start is 18 + 8 + 100 = 126 bytes long.
  AppendNumber(header, record.size());
  header.insert(header.end(), record.begin(), record.end());
  return header;
}

// Reads and checks that start; false when the file is not of the job with that record.
bool ReadRecordStart(TRegularFile& file, TChecksum& checksum, std::string_view start,
                     const std::string& record) {
  // Both buffers are sized from what the caller expects, never from the length in the file. The
  // checksum is touched only once everything matches, but the file position has moved by then, so
  // a caller must give up on false.
  std::string first(start.size(), '\0');
  uint64_t length = 0;
  if (!file.Read(first.data(), first.size()) || first != start ||
      !file.Read(&length, sizeof length) || length != record.size())
    return false;
  std::string recorded(record.size(), '\0');
  if (!file.Read(recorded.data(), recorded.size()) || recorded != record) return false;
  checksum.Add(first.data(), first.size());
  checksum.Add(&length, sizeof length);
  checksum.Add(recorded.data(), recorded.size());
  return true;
}

bool ReadNumber(TRegularFile& file, TChecksum& checksum, uint64_t& value) {
  if (!file.Read(&value, sizeof value)) return false;
  checksum.Add(&value, sizeof value);
  return true;
}

// Take leaves the error at 0 when the open itself worked but the file was turned down.
std::string NotOpened(const TRegularFile& file) {
  return file.Error() == 0 ? "it is not a regular file" : std::strerror(file.Error());
}

}  // namespace

void TChecksum::Add(const void* bytes, std::size_t size) {
  const auto* at = static_cast<const Bytef*>(bytes);
  // zlib takes a 32-bit length.
  while (size > 0) {
    // Three GiB go through as three pieces; each call continues from the last value, so the split
    // does not change the result.
    const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    value_ = static_cast<uint32_t>(crc32(value_, at, piece));
    at += piece;
    size -= piece;
  }
}

TRegularFile::TRegularFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO returns at once; it is then refused.
  Take(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
}

TRegularFile::TRegularFile(const TOutputStore& store, const std::string& path) {
  // Released because Take either closes the descriptor or keeps it for the destructor.
  Take(store.Open(path, O_RDONLY).Release());
}

void TRegularFile::Take(int fd) {
  // errno is saved before any other call can overwrite it.
  if (fd < 0) {
    error_ = errno;
    return;
  }
  struct stat info {};
  // The open descriptor is examined rather than the path, so the file checked is the one read even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
}

TRegularFile::~TRegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TRegularFile::Read(void* out, std::size_t size) {
  auto* at = static_cast<uint8_t*>(out);
  // read may return fewer bytes than asked for, or be interrupted by a signal; neither counts as a
  // failure.
  while (size > 0) {
    const ssize_t got = ::read(fd_, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Zero marks the end of the file, which sets no errno; a stale value there would give a
      // false reason.
      error_ = got < 0 ? errno : 0;
      return false;
    }
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::vector<uint8_t> StateHeader(const std::string& record, const TStateMarks& marks,
                                 uint64_t pyramidBytes) {
  std::vector<uint8_t> header = StartWithRecord(kStateStart, record);
  // The order must stay the one ReadStateOf reads. After a 126-byte start, these four numbers
  // bring the header to 158 bytes.
  for (const uint64_t value :
       {marks.LinesBytes, uint64_t{marks.LinesCrc}, marks.Tiles, pyramidBytes})
    AppendNumber(header, value);
  return header;
}

namespace {

TStateReading ReadStateOf(TRegularFile& file, const std::string& record, uint64_t maxPyramidBytes);

}  // namespace

TStateReading ReadState(const std::string& path, const std::string& record,
                        uint64_t maxPyramidBytes) {
  TRegularFile file(path);
  return ReadStateOf(file, record, maxPyramidBytes);
}

TStateReading ReadState(const TOutputStore& store, const std::string& path,
                        const std::string& record, uint64_t maxPyramidBytes) {
  TRegularFile file(store, path);
  return ReadStateOf(file, record, maxPyramidBytes);
}

namespace {

TStateReading ReadStateOf(TRegularFile& file, const std::string& record, uint64_t maxPyramidBytes) {
  TStateReading reading;
  if (!file.IsOpen()) {
    // A missing file yields neither a state nor a refusal; anything else that kept it from opening
    // is reported.
    if (file.Error() != ENOENT) reading.Refusal = NotOpened(file);
    return reading;
  }
  TChecksum checksum;
  TSavedState state;
  uint64_t linesCrc = 0, pyramidBytes = 0;
  if (!ReadRecordStart(file, checksum, kStateStart, record) ||
      !ReadNumber(file, checksum, state.Marks.LinesBytes) ||
      !ReadNumber(file, checksum, linesCrc) || !ReadNumber(file, checksum, state.Marks.Tiles) ||
      !ReadNumber(file, checksum, pyramidBytes)) {
    reading.Refusal = "it is not a state of this job";
    return reading;
  }
  // The header's length depends only on the record's, so the zero given here does not matter.
  const uint64_t header = StateHeader(record, state.Marks, 0).size();
  // The cap is tested first, so a huge size is rejected before it enters the sum. A 158-byte
  // header with 1000 bytes of pyramid needs a file of exactly 158 + 1000 + 4 = 1162 bytes.
  if (pyramidBytes > maxPyramidBytes || linesCrc > UINT32_MAX ||
      file.Size() != header + pyramidBytes + sizeof(uint32_t)) {
    reading.Refusal = "its size is not the one its header gives";
    return reading;
  }
  state.Marks.LinesCrc = static_cast<uint32_t>(linesCrc);
  state.Pyramid.resize(pyramidBytes);
  uint32_t stored = 0;
  // The stored checksum is read directly, not through ReadNumber: it has four bytes and must not
  // count towards itself.
  if (!file.Read(state.Pyramid.data(), state.Pyramid.size()) ||
      !file.Read(&stored, sizeof stored)) {
    reading.Refusal = "it cannot be read";
    return reading;
  }
  checksum.Add(state.Pyramid.data(), state.Pyramid.size());
  if (stored != checksum.Value()) {
    reading.Refusal = "its checksum does not match: it is damaged";
    return reading;
  }
  reading.State = std::move(state);
  return reading;
}

}  // namespace

std::vector<uint8_t> LinesHeader(const std::string& record, uint32_t shard, uint64_t lines) {
  std::vector<uint8_t> header = StartWithRecord(kLinesStart, record);
  // The shard is widened to eight bytes too, so a 100-byte record gives a header of 142 bytes.
  AppendNumber(header, shard);
  AppendNumber(header, lines);
  return header;
}

TShardLines::TShardLines(const std::string& path, const std::string& record, uint32_t shard,
                         uint64_t lines, std::size_t values)
    : path_(path), shard_(shard), values_(values), file_(path) {
  Check(record, lines);
}

TShardLines::TShardLines(const TOutputStore& store, const std::string& path,
                         const std::string& record, uint32_t shard, uint64_t lines,
                         std::size_t values)
    : path_(store.Shown(path)), shard_(shard), values_(values), file_(store, path) {
  Check(record, lines);
}

void TShardLines::Check(const std::string& record, uint64_t lines) {
  const uint32_t shard = shard_;
  const std::string& path = path_;
  // A missing file gets its own message and keeps ENOENT, apart from one that exists but cannot be
  // used.
  if (!file_.IsOpen() && file_.Error() == ENOENT)
    throw TFailure({.Reason = "The lines of shard " + std::to_string(shard) + " in " + path +
                              " are missing: run that shard again, then the merge.",
                    .Error = ENOENT});
  if (!file_.IsOpen()) Damaged(NotOpened(file_), file_.Error());
  uint64_t recordedShard = 0, recordedLines = 0;
  if (!ReadRecordStart(file_, checksum_, kLinesStart, record) ||
      !ReadNumber(file_, checksum_, recordedShard) || recordedShard != shard ||
      !ReadNumber(file_, checksum_, recordedLines) || recordedLines != lines)
    Damaged("they are not lines of this shard of this job");
  // Two lines of six values after a 142-byte header need 142 + 48 + 4 = 194 bytes. A shorter file
  // is reported as cut short, a longer one as damaged.
  const uint64_t size =
      LinesHeader(record, shard, lines).size() + lines * values_ * sizeof(float) + sizeof(uint32_t);
  if (file_.Size() < size)
    throw TFailure({.Reason = "The lines of shard " + std::to_string(shard) + " in " + path +
                              " are cut short: run that shard again, then the merge."});
  if (file_.Size() > size) Damaged("the file is longer than its lines");
}

void TShardLines::Next(float* out) {
  if (!file_.Read(out, values_ * sizeof(float)))
    Damaged(file_.Error() != 0 ? std::strerror(file_.Error()) : "it cannot be read", file_.Error());
  checksum_.Add(out, values_ * sizeof(float));
  // The comparison is negated so that NaN, for which every comparison is false, is refused along
  // with infinities and values out of range.
  for (std::size_t i = 0; i < values_; ++i)
    if (!(std::fabs(out[i]) <= kLargestValue)) Damaged("a value is not a pixel value");
}

// Must follow exactly as many calls of Next as there are lines, as only then do the last four
// bytes come next. Lines already handed out are confirmed only when this returns.
void TShardLines::Finish() {
  uint32_t stored = 0;
  if (!file_.Read(&stored, sizeof stored) || stored != checksum_.Value())
    Damaged("their checksum does not match");
}

void TShardLines::Damaged(const std::string& why, int error) const {
  throw TFailure({.Reason = "The lines of shard " + std::to_string(shard_) + " in " + path_ +
                            " are damaged (" + why + "): run that shard again, then the merge.",
                  .Error = error});
}

namespace {

// One buffer serves every line, so checking a file takes the memory of a single line whatever its
// length.
void ReadThrough(TShardLines& reader, uint64_t lines, std::size_t values) {
  std::vector<float> line(values);
  for (uint64_t n = 0; n < lines; ++n) reader.Next(line.data());
  reader.Finish();
}

}  // namespace

void CheckShardLines(const std::string& path, const std::string& record, uint32_t shard,
                     uint64_t lines, std::size_t values) {
  TShardLines reader(path, record, shard, lines, values);
  ReadThrough(reader, lines, values);
}

void CheckShardLines(const TOutputStore& store, const std::string& path, const std::string& record,
                     uint32_t shard, uint64_t lines, std::size_t values) {
  TShardLines reader(store, path, record, shard, lines, values);
  ReadThrough(reader, lines, values);
}

}  // namespace ardentile
