#pragma once

#include <cstddef>

namespace ardentile {

// How far a file is on the disk once it takes its name. File: the file is synced first, so
// that a power cut leaves the old file or the new one whole, never an empty one;
// FileAndFolder: its folder after too, so that the new one is there for sure.
enum class TSync { None, File, FileAndFolder };

// A file of a store written piece by piece under a temporary name, taking its own at Commit;
// one never committed leaves nothing. Failures throw TFailure naming the file.
class TStoreWriter {
 public:
  virtual ~TStoreWriter() = default;
  virtual void Write(const void* data, std::size_t size) = 0;
  // Puts what Write held back into the file now, so that Commit has only the name left to
  // give: the bytes go out on the thread that made them.
  virtual void Flush() {}
  virtual void Commit(TSync sync = TSync::None) = 0;
};

}  // namespace ardentile
