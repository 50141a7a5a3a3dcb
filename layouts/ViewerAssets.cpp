#include "layouts/ViewerAssets.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "base/Failure.h"
#include "layouts/FolderStore.h"

namespace ardentile {
namespace {

constexpr std::size_t kPieceSize = 1024;

class InflateStream {
 public:
  InflateStream() : status_(inflateInit2(&stream_, 15)) {}
  ~InflateStream() {
    if (status_ == Z_OK) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  // Z_OK when zlib could start, its failure otherwise.
  int Status() const { return status_; }
  z_stream* get() { return &stream_; }

 private:
  z_stream stream_{};
  int status_;
};

// The archive holds what no archive made for this program holds, in the entry when one is
// named.
[[noreturn]] void Refuse(const std::string& archivePath, const std::string& reason,
                         const std::string& entry = {}) {
  throw TFailure({.Action = "Cannot read viewer archive",
                  .Path = archivePath,
                  .Note = entry.empty() ? std::string() : "entry \"" + entry + "\"",
                  .Reason = reason});
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// An archive names places below the destination only: no root, no drive, no way up.
void CheckRelative(std::string_view text, bool isName, const std::string& archivePath) {
  const auto refuse = [&](const char* why) {
    Refuse(archivePath, std::string("It holds an entry ") +
                            (isName ? "named \"" : "in the folder \"") + std::string(text) +
                            "\" that " + why + "; nothing is written outside the destination.");
  };
  if (!text.empty() && IsSeparator(text.front())) refuse("starts at a root");
  if (text.size() >= 2 && text[1] == ':') refuse("has a drive prefix");
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view part = text.substr(start, end - start);
    if (part == "..") refuse("climbs out with \"..\"");
    if (isName && end < text.size()) refuse("holds a folder separator");
    if (isName && part == ".") refuse("names the folder itself");
    start = end + 1;
  }
}

std::string LocalSeparators(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

class ArchiveReader {
 public:
  explicit ArchiveReader(const std::string& path) : path_(path), in_(path, std::ios::binary) {
    if (!in_) {
      const int error = errno;
      std::error_code ignored;
      // The archives ship beside the program: one that is not there is not the user's doing.
      if (!std::filesystem::exists(path, ignored))
        throw TFailure({.Action = "Cannot open viewer archive",
                        .Path = path,
                        .Reason = "It is missing: the program's installation is incomplete.",
                        .Error = error});
      ThrowFileError("Cannot open viewer archive", path, error);
    }
    in_.seekg(0, std::ios::end);
    size_ = static_cast<uint64_t>(in_.tellg());
    in_.seekg(0);
  }
  bool AtEnd() const { return position_ >= size_; }
  uint64_t Remaining() const { return size_ - position_; }
  std::string Bytes(uint64_t count, const char* what) {
    if (count > Remaining()) Refuse(path_, std::string("It ends inside ") + what + ".");
    std::string bytes(count, '\0');
    errno = 0;
    in_.read(bytes.data(), static_cast<std::streamsize>(count));
    if (!in_) ReadFailed(what);
    position_ += count;
    return bytes;
  }
  void Skip(uint64_t count, const char* what) {
    if (count > Remaining()) Refuse(path_, std::string("It ends inside ") + what + ".");
    errno = 0;
    in_.seekg(static_cast<std::streamoff>(count), std::ios::cur);
    if (!in_) ReadFailed(what);
    position_ += count;
  }
  uint8_t Byte(const char* what) { return static_cast<uint8_t>(Bytes(1, what)[0]); }
  int32_t Int32(const char* what) {
    const std::string bytes = Bytes(4, what);
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
    return static_cast<int32_t>(value);
  }

 private:
  // The stream keeps no reason of its own: the system's is the one its last call left, and
  // without one the file ended early (it shrank since it was opened).
  [[noreturn]] void ReadFailed(const char* what) const {
    if (errno != 0) ThrowFileError("Cannot read viewer archive", path_, errno);
    Refuse(path_, std::string("It ends inside ") + what + ".");
  }

  std::string path_;
  std::ifstream in_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

// Viewer files are scripts, pages and images of a few hundred KiB: more than this from one
// entry is a damaged or hostile archive, not a viewer.
constexpr std::size_t kLargestAsset = std::size_t{64} << 20;

// A stream that runs out of input before its end keeps what it gave.
std::string Inflate(const std::string& packed, const std::string& entry,
                    const std::string& archivePath) {
  InflateStream inflater;
  if (inflater.Status() != Z_OK)
    Refuse(archivePath, std::string("zlib cannot start: ") + zError(inflater.Status()), entry);
  z_stream* stream = inflater.get();
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream->avail_in = static_cast<uInt>(packed.size());
  std::string bytes;
  std::array<unsigned char, kPieceSize> piece{};
  for (;;) {
    stream->next_out = piece.data();
    stream->avail_out = static_cast<uInt>(piece.size());
    const int status = inflate(stream, Z_NO_FLUSH);
    const std::size_t produced = piece.size() - stream->avail_out;
    bytes.append(reinterpret_cast<const char*>(piece.data()), produced);
    if (bytes.size() > kLargestAsset)
      Refuse(
          archivePath,
          "Its packed data unpacks to more than " + std::to_string(kLargestAsset >> 20) + " MiB.",
          entry);
    if (status == Z_STREAM_END || status == Z_BUF_ERROR) break;
    if (status != Z_OK)
      Refuse(archivePath,
             std::string("Its packed data is corrupt: ") +
                 (stream->msg ? stream->msg : zError(status)),
             entry);
  }
  return bytes;
}

// A folder made with its first file: an archive that is missing or empty leaves none.

}  // namespace

std::string ExecutableFolder() {
  // The kernel gives the program's real path, every link resolved: started through a link such
  // as /usr/bin/ardentile-cli, the program still finds the archives installed beside itself.
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    throw TFailure({.Action = "Cannot find the program's own folder",
                    .Reason = error.message(),
                    .Error = error.value()});
  return exe.parent_path().string() + "/";
}

void ExtractViewerAssets(const std::filesystem::path& archivePath, TOutputSink& sink,
                         const std::string& prefix, const TAssetEdit& edit) {
  ArchiveReader archive(archivePath.string());
  while (!archive.AtEnd()) {
    std::string folder = archive.Bytes(archive.Byte("an entry header"), "an entry header");
    CheckRelative(folder, false, archivePath.string());
    folder = LocalSeparators(folder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string name = archive.Bytes(archive.Byte("an entry header"), "an entry header");
    CheckRelative(name, true, archivePath.string());
    archive.Int32("an entry header");  // the unpacked size only ever served progress bars
    const int32_t packedSize = archive.Int32("an entry header");
    if (packedSize <= 0 || static_cast<uint64_t>(packedSize) > archive.Remaining())
      Refuse(archivePath.string(),
             "Its packed size is " + std::to_string(packedSize) + " bytes, " +
                 std::to_string(archive.Remaining()) + " bytes are left.",
             folder + name);
    const std::string packed = archive.Bytes(static_cast<uint64_t>(packedSize), "packed data");
    // Folder paths may repeat separators or hold "." parts: the file goes where they resolve.
    const std::string path =
        std::filesystem::path(folder + name).lexically_normal().generic_string();
    std::string bytes = Inflate(packed, path, archivePath.string());
    if (edit) edit(path, bytes);
    sink.WriteText(prefix + path, bytes);
  }
}

std::vector<std::string> ListViewerAssets(const std::filesystem::path& archivePath) {
  ArchiveReader archive(archivePath.string());
  std::vector<std::string> files;
  while (!archive.AtEnd()) {
    std::string folder = archive.Bytes(archive.Byte("an entry header"), "an entry header");
    CheckRelative(folder, false, archivePath.string());
    folder = LocalSeparators(folder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string name = archive.Bytes(archive.Byte("an entry header"), "an entry header");
    CheckRelative(name, true, archivePath.string());
    archive.Int32("an entry header");
    const int32_t packedSize = archive.Int32("an entry header");
    if (packedSize <= 0)
      Refuse(archivePath.string(), "Its packed size is " + std::to_string(packedSize) + " bytes.",
             folder + name);
    archive.Skip(static_cast<uint64_t>(packedSize), "packed data");
    // Folder paths may repeat separators or hold "." parts; the file lands where the
    // system resolves them, so the listing names that place.
    files.push_back(std::filesystem::path(folder + name).lexically_normal().string());
  }
  return files;
}

std::string PackViewerEntry(std::string_view folderPath, std::string_view fileName,
                            std::string_view contents) {
  const auto refuse = [&](const std::string& reason) {
    throw TFailure({.Action = "Cannot pack viewer file",
                    .Path = std::string(fileName),
                    .Note = folderPath.empty()
                                ? std::string()
                                : "in the folder \"" + std::string(folderPath) + "\"",
                    .Reason = reason});
  };
  if (contents.size() > 0x7FFFFFFF) refuse("It is larger than an archive entry holds (2 GiB).");
  if (folderPath.size() > 255 || fileName.size() > 255)
    refuse("An archive entry's folder path and name are at most 255 bytes each.");
  uLongf packedSize = compressBound(static_cast<uLong>(contents.size()));
  std::vector<Bytef> packed(packedSize);
  const int status =
      compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(contents.data()),
                static_cast<uLong>(contents.size()), 9);
  if (status != Z_OK) refuse(zError(status));
  const auto int32 = [](uint64_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  std::string entry;
  entry += static_cast<char>(folderPath.size());
  entry += folderPath;
  entry += static_cast<char>(fileName.size());
  entry += fileName;
  entry += int32(contents.size());
  entry += int32(packedSize);
  entry.append(reinterpret_cast<const char*>(packed.data()), packedSize);
  return entry;
}

}  // namespace ardentile
