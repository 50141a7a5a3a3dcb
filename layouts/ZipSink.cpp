#include "layouts/ZipSink.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "base/Failure.h"
#include "layouts/WebText.h"

namespace ardentile {
namespace {

// Lets unique_ptr free the entry on every way out of Write, including the throws.
struct TEntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

}  // namespace

TZipSink::TZipSink(std::filesystem::path zipPath, bool utf8Names, TOutputStore* readBack)
    : path_(std::move(zipPath)),
      time_(static_cast<int64_t>(std::time(nullptr))),
      utf8Names_(utf8Names),
      readBack_(readBack) {
  if (path_.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    if (error) ThrowFileError("Cannot create folder", path_.parent_path().string(), error.value());
  }
  file_ = std::make_unique<TAtomicFile>(path_.string());
  archive_ = archive_write_new();
  if (archive_ == nullptr) ThrowFileError("Cannot create the zip archive", path_.string(), ENOMEM);
  const auto writeOut = [](archive*, void* self, const void* bytes, size_t size) -> la_ssize_t {
    return static_cast<TZipSink*>(self)->WriteOut(bytes, size);
  };
  // A file is written whole, its last block not padded, as libarchive writes a regular file.
  if (archive_write_set_format_zip(archive_) != ARCHIVE_OK ||
      archive_write_set_format_option(archive_, "zip", "compression", "store") != ARCHIVE_OK ||
      (utf8Names_ &&
       archive_write_set_format_option(archive_, "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK) ||
      archive_write_set_bytes_in_last_block(archive_, 1) != ARCHIVE_OK ||
      archive_write_open2(archive_, this, nullptr, writeOut, nullptr, nullptr) != ARCHIVE_OK)
    Fail("Cannot create the zip archive");
}

// Freeing an open archive also closes it, which can call WriteOut once more. The file is still
// there then, as members are destroyed after this body, and WriteOut lets no exception escape.
TZipSink::~TZipSink() {
  // An archive never committed goes with its temporary file.
  if (archive_ != nullptr) archive_write_free(archive_);
}

std::ptrdiff_t TZipSink::WriteOut(const void* bytes, std::size_t size) noexcept {
  try {
    file_->Write(bytes, size);
    return static_cast<std::ptrdiff_t>(size);
  } catch (...) {
    // Only the first failure is kept, since later ones may merely follow from it.
    if (!writeFailure_) writeFailure_ = std::current_exception();
    // A negative count tells libarchive that the write failed; its call then returns an error, and
    // the caller goes to Fail.
    return -1;
  }
}

void TZipSink::Fail(const std::string& what, const std::string& entry) {
  // The file's own failure names the system's reason; libarchive would only say it failed.
  if (writeFailure_) std::rethrow_exception(writeFailure_);
  std::string reason = archive_ != nullptr && archive_error_string(archive_) != nullptr
                           ? archive_error_string(archive_)
                           : std::strerror(errno);
  throw TFailure({.Action = what,
                  .Path = path_.string(),
                  .Note = entry.empty() ? std::string() : "entry \"" + entry + "\"",
                  .Reason = reason});
}

void TZipSink::Write(const std::string& path, std::span<const uint8_t> bytes) {
  if (archive_ == nullptr) throw std::logic_error("zip archive already committed");
  std::unique_ptr<archive_entry, TEntryFree> entry(archive_entry_new());
  SetName(*entry, path);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  // All entries carry the time the sink was constructed, so a long job does not spread its files
  // over different times.
  archive_entry_set_mtime(entry.get(), static_cast<time_t>(time_), 0);
  // The header goes out before the contents and already holds their size, so name and size must be
  // set by now.
  if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK)
    Fail("Cannot write the zip archive", path);
  // An empty entry is complete with its header. For others, a count short of the full size is a
  // failure just as a negative one is.
  if (!bytes.empty() && archive_write_data(archive_, bytes.data(), bytes.size()) !=
                            static_cast<la_ssize_t>(bytes.size()))
    Fail("Cannot write the zip archive", path);
  // Kept only after the archive has taken the entry, so the folder gets no file that the zip
  // refused.
  if (readBack_) readBack_->Write(path, bytes);
}

void TZipSink::SetName(archive_entry& entry, const std::string& path) {
  // The format gives a name 16 bits of length; libarchive writes a longer one over its own
  // memory.
  if (path.size() > 0xFFFF)
    throw TFailure({.Action = "Cannot write the zip archive",
                    .Path = path_.string(),
                    .Reason = "An entry's name is " + std::to_string(path.size()) +
                              " bytes long; a zip holds names of at most 65535 bytes."});
  if (!utf8Names_) {
    archive_entry_set_pathname(&entry, path.c_str());
    return;
  }
  // A flag that lies would make strict readers refuse the whole archive.
  if (!IsUtf8(path))
    throw std::logic_error("zip entry name " + path + " is not UTF-8, as promised");
  // Given as UTF-8, the name is not converted through the locale, which may be plain ASCII.
  archive_entry_set_pathname_utf8(&entry, path.c_str());
}

// A second call does nothing. Closing writes the zip's central directory through WriteOut, so it
// has to succeed before the file is committed; if it fails, the handle stays set and the
// destructor frees it.
void TZipSink::Commit() {
  if (archive_ == nullptr) return;
  if (archive_write_close(archive_) != ARCHIVE_OK) Fail("Cannot finish the zip archive");
  archive_write_free(archive_);
  // Cleared before the file's commit, so that a throw there cannot lead the destructor to free the
  // archive twice.
  archive_ = nullptr;
  file_->Commit();
}

}  // namespace ardentile
