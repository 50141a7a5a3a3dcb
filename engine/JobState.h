#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layouts/OutputStore.h"

namespace ardentile {

// What a job built from pixels leaves in its folder to be continued or merged: its saved
// state, and a shard's lines of the split level. Each file starts with the record of the job
// it belongs to and ends with a CRC-32 of every byte before it, so that a file of another
// job, or one damaged since it was written, is refused instead of built on.

// A running CRC-32 (zlib's).
class TChecksum {
 public:
  // Goes on from the value of the bytes before.
  explicit TChecksum(uint32_t before = 0) : value_(before) {}
  void Add(const void* bytes, std::size_t size);
  uint32_t Value() const { return value_; }

 private:
  uint32_t value_ = 0;
};

// A file opened for reading only when it is a regular file: a FIFO or a device under the
// name never blocks the job. Reads whole pieces or fails.
class TRegularFile {
 public:
  explicit TRegularFile(const std::string& path);
  // The file at path in the store.
  TRegularFile(const TOutputStore& store, const std::string& path);
  ~TRegularFile();
  TRegularFile(const TRegularFile&) = delete;
  TRegularFile& operator=(const TRegularFile&) = delete;

  // Whether it opened as a regular file; when not, Error() is the reason (errno). After a
  // Read that failed, Error() is the system's reason for it, 0 when the file ended.
  bool IsOpen() const { return fd_ >= 0; }
  int Error() const { return error_; }
  uint64_t Size() const { return size_; }
  int Fd() const { return fd_; }
  bool Read(void* out, std::size_t size);

 private:
  void Take(int fd);

  int fd_ = -1;
  int error_ = 0;
  uint64_t size_ = 0;
};

// How far a saved job had come besides its builder's state.
struct TStateMarks {
  uint64_t LinesBytes = 0;  // bytes of the shard's lines file, header included
  uint32_t LinesCrc = 0;    // the checksum of those bytes
  uint64_t Tiles = 0;       // tiles cut before it, those written nowhere too
};

struct TSavedState {
  TStateMarks Marks;
  std::vector<uint8_t> Pyramid;
};

// The bytes a state file starts with: the job's record, the marks and the size of the
// builder's state that follows. The file ends with the checksum of all that comes before.
std::vector<uint8_t> StateHeader(const std::string& record, const TStateMarks& marks,
                                 uint64_t pyramidBytes);

// A state file's reading: the state, or why the file (when there is one) is not used.
struct TStateReading {
  std::optional<TSavedState> State;
  std::string Refusal;  // empty when there was no file
};

// The state the file holds when it is one of the job with that record, whole, with a
// builder's state of at most maxPyramidBytes. Its size is checked before anything past the
// header is read, so that a file grown by accident or on purpose costs nothing.
TStateReading ReadState(const std::string& path, const std::string& record,
                        uint64_t maxPyramidBytes);
TStateReading ReadState(const TOutputStore& store, const std::string& path,
                        const std::string& record, uint64_t maxPyramidBytes);

// A shard's lines file: this header, the lines of its band, then the checksum of all that
// comes before.
std::vector<uint8_t> LinesHeader(const std::string& record, uint32_t shard, uint64_t lines);

// Reads a shard's lines file, checking its header, size, values and checksum. Every
// failure throws a TFailure whose text names the file and the shard to run again, with the
// system's error number when there is one.
class TShardLines {
 public:
  // `values` floats a line, `lines` lines.
  TShardLines(const std::string& path, const std::string& record, uint32_t shard, uint64_t lines,
              std::size_t values);
  // The file at path in the store.
  TShardLines(const TOutputStore& store, const std::string& path, const std::string& record,
              uint32_t shard, uint64_t lines, std::size_t values);
  // The next line; a value that is not a finite number is refused.
  void Next(float* out);
  // Checks the checksum once every line is read.
  void Finish();

 private:
  void Check(const std::string& record, uint64_t lines);
  // `error`: the system's error number behind `why`, 0 when there is none.
  [[noreturn]] void Damaged(const std::string& why, int error = 0) const;

  std::string path_;
  uint32_t shard_;
  std::size_t values_;
  TRegularFile file_;
  TChecksum checksum_;
};

// Reads the whole file through TShardLines: throws unless it is whole.
void CheckShardLines(const std::string& path, const std::string& record, uint32_t shard,
                     uint64_t lines, std::size_t values);
void CheckShardLines(const TOutputStore& store, const std::string& path, const std::string& record,
                     uint32_t shard, uint64_t lines, std::size_t values);

}  // namespace ardentile
