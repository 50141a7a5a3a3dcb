#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "layouts/AtomicFile.h"
#include "layouts/FolderStore.h"
#include "layouts/OutputSink.h"

struct archive;
struct archive_entry;

namespace ardentile {

// The whole output as one zip file, written as the job goes: entries are stored, not
// compressed again, each one streamed out as it comes. The archive grows under a temporary
// name and takes its own at Commit; one never committed is removed. Failures throw
// TFailure naming the archive: the file's own ("Cannot write file") when the system refused
// a write, else libarchive's reason with the entry.
class TZipSink final : public TOutputSink {
 public:
  // utf8Names: every entry's name is UTF-8, and flagged so, which every unzip then reads alike
  // whatever its locale; otherwise names go in as bytes, unflagged, as a flag that lied would
  // make strict readers refuse the whole archive.
  // readBack: a store (a work folder) where every entry is also kept, for a job that reads
  // its own files again (the tiles of a level above, while a zip streams out, cannot be read
  // from it); none when null. The store is the caller's, and outlives the sink.
  explicit TZipSink(std::filesystem::path zipPath, bool utf8Names = true,
                    TOutputStore* readBack = nullptr);
  ~TZipSink() override;
  void Write(const std::string& path, std::span<const uint8_t> bytes) override;
  void Commit() override;

 private:
  // libarchive's output: into the file, whose failure waits in writeFailure_ until
  // libarchive has returned.
  std::ptrdiff_t WriteOut(const void* bytes, std::size_t size) noexcept;
  // The file's failure when writing it failed, else libarchive's reason, naming the entry.
  [[noreturn]] void Fail(const std::string& what, const std::string& entry = {});
  void SetName(archive_entry& entry, const std::string& path);

  std::filesystem::path path_;
  std::unique_ptr<TAtomicFile> file_;
  archive* archive_ = nullptr;
  int64_t time_ = 0;
  bool utf8Names_ = false;
  TOutputStore* readBack_ = nullptr;
  std::exception_ptr writeFailure_;
};

}  // namespace ardentile
