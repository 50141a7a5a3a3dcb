/*
 * Spreads the bytes of a tile row over one file per column, gathering each column's share in
 * memory until a block is worth writing. A column goes through Create, then Append as often as
 * needed, then Close, which writes the remainder. Flush serves both Append and Close, using either
 * the descriptor kept since Create or one opened for that block alone. Each column has its own
 * buffer and descriptor, so CloseAll can close them in parallel.
 */
#include "engine/StripFiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/Failure.h"
#include "engine/WorkerPool.h"
#include "layouts/AtomicFile.h"

namespace ardentile {

namespace {

// Descriptors left for everything else the process has open: the source, tiles, libraries.
constexpr std::size_t kReservedFiles = 64;
constexpr std::size_t kMinQuota = 8u << 10;

void WriteAll(int fd, const uint8_t* data, std::size_t size, const std::string& path) {
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped; one
  // interrupted by a signal is repeated.
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) ThrowFileError("Cannot write file", path, errno);
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

}  // namespace

std::size_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return OpenFileLimit();
}

// The budget is split evenly, but no share falls below kMinQuota: 8 MiB over 512 columns gives
// 16384 bytes each, while over 2000 columns the share of 4194 is raised to 8192, so the total may
// then pass the budget.
TStripFiles::TStripFiles(TOutputStore& store, std::size_t columns, std::size_t budgetBytes,
                         std::size_t maxOpenFiles)
    : store_(store),
      columns_(columns),
      quota_(std::max(kMinQuota, budgetBytes / std::max<std::size_t>(columns, 1))) {
  if (maxOpenFiles == 0) maxOpenFiles = OpenFileLimit();
  // With a limit of 1024, 960 columns stay open; 961 do not.
  keepOpen_ = columns + kReservedFiles <= maxOpenFiles;
}

// Bytes still pending are dropped here; only Close writes the last of them.
TStripFiles::~TStripFiles() {
  for (auto& column : columns_)
    if (column.fd >= 0) ::close(column.fd);
}

void TStripFiles::Create(std::size_t index, const std::string& path) {
  Column& column = columns_[index];
  column.path = path;
  column.pending.clear();
  // A scratch file, made new: never opened through a link or another file left at its name.
  const int fd = store_.Create(path).Release();
  if (fd < 0) ThrowFileError("Cannot create file", store_.Shown(path), errno);
  column.created = true;
  if (keepOpen_) {
    column.fd = fd;
  } else {
    ::close(fd);
  }
}

void TStripFiles::Append(std::size_t index, const uint8_t* data, std::size_t size) {
  Column& column = columns_[index];
  column.pending.insert(column.pending.end(), data, data + size);
  if (column.pending.size() >= quota_) Flush(column);
}

void TStripFiles::Flush(Column& column) {
  if (column.pending.empty()) return;
  if (column.fd >= 0) {
    WriteAll(column.fd, column.pending.data(), column.pending.size(), store_.Shown(column.path));
  } else {
    // O_APPEND puts this block after the ones written through earlier descriptors.
    const int fd = store_.Open(column.path, O_WRONLY | O_APPEND).Release();
    if (fd < 0) ThrowFileError("Cannot open file", store_.Shown(column.path), errno);
    try {
      WriteAll(fd, column.pending.data(), column.pending.size(), store_.Shown(column.path));
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  column.pending.clear();
}

void TStripFiles::Close(std::size_t index) {
  Column& column = columns_[index];
  if (!column.created) return;
  // Cleared before the flush, so a column whose flush fails counts as closed and is not tried
  // again.
  column.created = false;
  try {
    Flush(column);
  } catch (...) {
    if (column.fd >= 0) ::close(column.fd);
    column.fd = -1;
    throw;
  }
  if (column.fd >= 0) {
    const int fd = column.fd;
    // Forgotten before the close, so the destructor cannot close the same number twice.
    column.fd = -1;
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) ThrowFileError("Cannot write file", store_.Shown(column.path), errno);
  }
}

void TStripFiles::CloseAll(TWorkerPool& pool) {
  std::vector<std::size_t> open;
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c].created) open.push_back(c);
  pool.ForEach(open.size(), [&](std::size_t i) { Close(open[i]); });
}

}  // namespace ardentile
