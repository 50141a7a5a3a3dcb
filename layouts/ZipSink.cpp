#include "layouts/ZipSink.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "base/Failure.h"
#include "layouts/WebText.h"

namespace ardentile {
namespace {

struct TEntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

}  // namespace

TZipSink::TZipSink(std::filesystem::path zipPath, bool utf8Names,
                   const std::filesystem::path& readBack)
    : path_(std::move(zipPath)),
      time_(static_cast<int64_t>(std::time(nullptr))),
      utf8Names_(utf8Names) {
  if (path_.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    if (error) ThrowFileError("Cannot create folder", path_.parent_path().string(), error.value());
  }
  if (!readBack.empty()) readBack_ = std::make_unique<TFolderSink>(readBack);
  file_ = std::make_unique<TAtomicFile>(path_.string());
  archive_ = archive_write_new();
  if (archive_ == nullptr) throw std::runtime_error("Cannot start a zip archive: out of memory");
  if (archive_write_set_format_zip(archive_) != ARCHIVE_OK ||
      archive_write_set_format_option(archive_, "zip", "compression", "store") != ARCHIVE_OK ||
      (utf8Names_ &&
       archive_write_set_format_option(archive_, "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK) ||
      archive_write_open_fd(archive_, file_->Fd()) != ARCHIVE_OK)
    Fail("Cannot create the zip archive");
}

TZipSink::~TZipSink() {
  // An archive never committed goes with its temporary file.
  if (archive_ != nullptr) archive_write_free(archive_);
}

void TZipSink::Fail(const std::string& what) {
  std::string reason = archive_ != nullptr && archive_error_string(archive_) != nullptr
                           ? archive_error_string(archive_)
                           : std::strerror(errno);
  throw TFailure({.Action = what, .Path = path_.string(), .Reason = reason});
}

void TZipSink::Write(const std::string& path, std::span<const uint8_t> bytes) {
  if (archive_ == nullptr) throw std::logic_error("zip archive already committed");
  std::unique_ptr<archive_entry, TEntryFree> entry(archive_entry_new());
  SetName(*entry, path);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_mtime(entry.get(), static_cast<time_t>(time_), 0);
  if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK)
    Fail("Cannot add " + path + " to the zip archive");
  if (!bytes.empty() && archive_write_data(archive_, bytes.data(), bytes.size()) !=
                            static_cast<la_ssize_t>(bytes.size()))
    Fail("Cannot write " + path + " into the zip archive");
  if (readBack_) readBack_->Write(path, bytes);
}

void TZipSink::SetName(archive_entry& entry, const std::string& path) {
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

void TZipSink::Commit() {
  if (archive_ == nullptr) return;
  if (archive_write_close(archive_) != ARCHIVE_OK) Fail("Cannot finish the zip archive");
  archive_write_free(archive_);
  archive_ = nullptr;
  file_->Commit();
}

}  // namespace ardentile
