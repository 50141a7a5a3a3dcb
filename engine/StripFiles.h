#pragma once

#include <cstdint>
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

  // Creates (or empties) the strip file of a column, at path in the store. Throws TFailure.
  void Create(std::size_t column, const std::string& path);
  // Queues bytes for the column's strip file; the column must have one.
  void Append(std::size_t column, const uint8_t* data, std::size_t size);
  // Writes what is queued and closes the column's strip file. Throws TFailure.
  void Close(std::size_t column);
  // Close for every column that has a strip file, side by side on the pool; a failure of
  // one is thrown once all are closed.
  void CloseAll(TWorkerPool& pool);
  bool IsOpen(std::size_t column) const { return columns_[column].created; }
  // Whether every strip file stays open for the whole row.
  bool KeepsFilesOpen() const { return keepOpen_; }

 private:
  struct Column {
    std::string path;
    std::vector<uint8_t> pending;
    int fd = -1;
    bool created = false;
  };
  void Flush(Column& column);

  TOutputStore& store_;
  std::vector<Column> columns_;
  std::size_t quota_;
  bool keepOpen_;
};

// Raises the soft limit of open files to the hard limit; returns the limit now in force.
std::size_t RaiseOpenFileLimit();
// The soft limit of open files now in force.
std::size_t OpenFileLimit();

}  // namespace ardentile
