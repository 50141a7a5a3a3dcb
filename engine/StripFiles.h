#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "layouts/OutputStore.h"

namespace ardentile {

class TWorkerPool;

// The strip files of one tile row: one per tile column, each collecting that column's
// part of every source line. Appends are gathered in memory and written in large blocks;
// when the process may not hold every file open at once, a file is opened for each block
// and closed again, so any number of columns works with contents and names unchanged.
class TStripFiles {
 public:
  // columns: how many strip files a tile row has; budgetBytes: the memory the pending
  // appends of all columns may take together.
  // The strip files are files of the store.
  TStripFiles(TOutputStore& store, std::size_t columns, std::size_t budgetBytes = 8u << 20,
              std::size_t maxOpenFiles = 0);
  ~TStripFiles();
  TStripFiles(const TStripFiles&) = delete;
  TStripFiles& operator=(const TStripFiles&) = delete;

  // Lets the pool's workers write the gathered blocks while the caller goes on appending, one
  // block of a column at a time, in the column's order (where every file stays open and the
  // pool has workers). The budget then covers the blocks being written too.
  void WriteOn(TWorkerPool& pool);

  // Creates (or empties) the strip file of a column, at path in the store. Throws TFailure.
  void Create(std::size_t column, const std::string& path);
  // Queues bytes for the column's strip file; the column must have one.
  void Append(std::size_t column, const uint8_t* data, std::size_t size);
  // Writes what is queued and closes the column's strip file. Throws TFailure.
  void Close(std::size_t column);
  // Close for every column that has a strip file, their last blocks written side by side on
  // the pool; the first column's failure is thrown once all are closed.
  void CloseAll();
  bool IsOpen(std::size_t column) const { return columns_[column].created; }
  // Whether every strip file stays open for the whole row.
  bool KeepsFilesOpen() const { return keepOpen_; }

 private:
  struct Column {
    std::string path;
    std::vector<uint8_t> pending;
    int fd = -1;
    bool created = false;
    // Written by a worker: the block under way, and where the next one goes.
    std::vector<uint8_t> writing;
    std::future<void> written;
    uint64_t offset = 0;
  };
  void Flush(Column& column);
  // Hands the column's pending block to a worker, after the one before it is written.
  void FlushOnPool(Column& column);
  // Waits for the column's block under way; rethrows its failure.
  static void AwaitWrite(Column& column);
  // Closes the column's descriptor, reporting a failure.
  void CloseFile(Column& column);

  TOutputStore& store_;
  std::vector<Column> columns_;
  std::size_t quota_;
  bool keepOpen_;
  TWorkerPool* pool_ = nullptr;
};

// Raises the soft limit of open files to the hard limit; returns the limit now in force.
std::size_t RaiseOpenFileLimit();
// The soft limit of open files now in force.
std::size_t OpenFileLimit();

}  // namespace ardentile
