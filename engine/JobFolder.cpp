#include "engine/JobFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "base/Failure.h"
#include "layouts/AtomicFile.h"
#include "layouts/FolderSink.h"
#include "layouts/Layout.h"
#include "layouts/ViewerAssets.h"

namespace ardentile {
namespace {

// One folder's entries, read one at a time.
class TFolderReader {
 public:
  explicit TFolderReader(const std::string& path) : dir_(::opendir(path.c_str())) {}
  ~TFolderReader() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  TFolderReader(const TFolderReader&) = delete;
  TFolderReader& operator=(const TFolderReader&) = delete;

  bool IsOpen() const { return dir_ != nullptr; }
  int Fd() const { return ::dirfd(dir_); }
  // The next entry other than "." and "..", or nullptr at the end.
  const dirent* Next() {
    for (;;) {
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) return nullptr;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return entry;
    }
  }
  void Rewind() { ::rewinddir(dir_); }

 private:
  DIR* dir_;
};

std::string Join(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : folder + "/" + name;
}

std::string FolderPath(const std::string& outputDir, const std::string& folder) {
  return folder.empty() ? outputDir : outputDir + folder + "/";
}

bool IsFolder(const TFolderReader& reader, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info {};
  return ::fstatat(reader.Fd(), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

bool IsLink(const TFolderReader& reader, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
  struct stat info {};
  return ::fstatat(reader.Fd(), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(info.st_mode);
}

// A pass over the output tree: the top folder and, depth first, the folders it picks that
// are there. A symbolic link is an entry like a file, never gone into: what it leads to is
// not the output's, whatever its name there. One folder is open per depth and nothing is kept of
// what was read, so a pass costs the same memory for any number of tiles or folders.
struct TFolderWalk {
  // Whether to go into the folder (relative path).
  std::function<bool(const std::string&)> Enter;
  // Called for each entry of a folder that is not a folder itself (a symbolic link to one
  // included); true when it removed it.
  std::function<bool(const TFolderReader&, const dirent&, const std::string&)> File;
  // Called once a folder it went into is done; true when it removed it.
  std::function<bool(const std::string&)> Leave;
};

void Walk(const std::string& outputDir, const std::string& folder, const TFolderWalk& walk) {
  TFolderReader reader(FolderPath(outputDir, folder));
  if (!reader.IsOpen()) return;
  // A folder read while its entries are removed may skip some: read it again until a
  // reading removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    while (const dirent* entry = reader.Next())
      if (!IsFolder(reader, *entry) && walk.File(reader, *entry, Join(folder, entry->d_name)))
        removed = true;
    reader.Rewind();
  }
  for (bool removed = true; removed;) {
    removed = false;
    while (const dirent* entry = reader.Next()) {
      const std::string relative = Join(folder, entry->d_name);
      if (!walk.Enter(relative) || !IsFolder(reader, *entry)) continue;
      Walk(outputDir, relative, walk);
      if (walk.Leave && walk.Leave(relative)) removed = true;
    }
    reader.Rewind();
  }
}

// Removes the entry, a link as a link; true when it did, false when it was gone already.
bool RemoveEntry(const TFolderReader& reader, const dirent& entry, const std::string& path) {
  if (::unlinkat(reader.Fd(), entry.d_name, 0) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowFileError("Cannot remove file", path, errno);
}

// A name the job writes or removes must not be the input, nor a link to it.
void RefuseIfTheInputIsInTheWay(const std::string& outputDir, const TJobFiles& job,
                                const TJobFiles* earlier, const std::string& inputPath) {
  struct stat input {};
  if (::stat(inputPath.c_str(), &input) != 0) return;
  const std::string inputName = std::filesystem::path(inputPath).filename().string();
  TFolderWalk walk;
  walk.Enter = [&](const std::string& folder) {
    return job.HasFolder(folder) || (earlier != nullptr && earlier->HasFolder(folder));
  };
  walk.File = [&](const TFolderReader& reader, const dirent& entry, const std::string& relative) {
    // A file with one name can only be the input under the input's own name, or through a
    // symbolic link; the entry's inode number alone is not trusted (overlay file systems
    // may give another one than stat does).
    const bool maybe = input.st_nlink > 1 || entry.d_ino == input.st_ino ||
                       entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN ||
                       inputName == entry.d_name;
    if (!maybe) return false;
    struct stat info {};
    if (::fstatat(reader.Fd(), entry.d_name, &info, 0) != 0) return false;
    if (info.st_dev != input.st_dev || info.st_ino != input.st_ino) return false;
    if (job.HasFile(relative) || (earlier != nullptr && earlier->HasFile(relative)))
      throw TFailure(
          {.Action = "The job would overwrite or remove the input file",
           .Path = inputPath,
           .Note = "it lies in the output folder \"" + outputDir + "\" as \"" + relative + "\"",
           .Reason = "Choose another output folder."});
    return false;
  };
  Walk(outputDir, "", walk);
}

void RemoveWhatTheEarlierJobLeft(const std::string& outputDir, const TJobFiles& job,
                                 const TJobFiles& earlier) {
  TFolderWalk walk;
  walk.Enter = [&](const std::string& folder) { return earlier.HasFolder(folder); };
  walk.File = [&](const TFolderReader& reader, const dirent& entry, const std::string& relative) {
    if (!earlier.HasFile(relative) || job.HasFile(relative)) return false;
    return RemoveEntry(reader, entry, outputDir + relative);
  };
  // Folders of the earlier tree that this job has no use for go when nothing is left in
  // them; a folder that holds anything else stays.
  walk.Leave = [&](const std::string& folder) {
    return !job.HasFolder(folder) && ::rmdir((outputDir + folder).c_str()) == 0;
  };
  Walk(outputDir, "", walk);
}

// Removes the files of the job's own tree that `remove` picks, and every symbolic link where
// the tree has a folder or a tile: the job makes its folders there itself, in the output,
// rather than write through a link to somewhere else, and it never makes a link, so none is
// its progress. Folders stay.
void RemoveJobFiles(const std::string& outputDir, const TJobFiles& job,
                    const std::function<bool(const std::string&)>& remove) {
  TFolderWalk walk;
  walk.Enter = [&](const std::string& folder) { return job.HasFolder(folder); };
  walk.File = [&](const TFolderReader& reader, const dirent& entry, const std::string& relative) {
    return (remove(relative) ||
            ((job.HasFolder(relative) || job.IsTileFile(relative)) && IsLink(reader, entry))) &&
           RemoveEntry(reader, entry, outputDir + relative);
  };
  Walk(outputDir, "", walk);
}

// When the entry was made, or else last changed.
bool BornOrChanged(const std::string& path, statx_timestamp& time) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &info) != 0)
    return false;
  time = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
  return true;
}

std::vector<std::string> AssetFiles(const TJobRecord& record,
                                    const std::filesystem::path& assetFolder) {
  const TLayout* layout = FindLayout(record.Layout);
  if (layout == nullptr || layout->AssetArchive().empty()) return {};
  try {
    return ListViewerAssets(assetFolder / layout->AssetArchive());
  } catch (const std::exception&) {
    return {};  // the job reports its archive when it unpacks it
  }
}

}  // namespace

void RemoveShardMarks(const std::string& outputDir) {
  TFolderReader reader(outputDir);
  if (!reader.IsOpen()) return;
  for (bool removed = true; removed;) {
    removed = false;
    while (const dirent* entry = reader.Next()) {
      if (!IsShardMarkName(entry->d_name) || IsFolder(reader, *entry)) continue;
      if (::unlinkat(reader.Fd(), entry->d_name, 0) != 0) {
        if (errno == ENOENT) continue;
        ThrowFileError("Cannot remove file", outputDir + entry->d_name, errno);
      }
      removed = true;
    }
    reader.Rewind();
  }
}

void RemoveUnusedJobFiles(const std::string& outputDir, const std::filesystem::path& assetFolder,
                          bool keepRecord) {
  const std::string recordPath = outputDir + kJobRecordName;
  const std::optional<TJobRecord> record = ReadJobRecord(outputDir);
  const std::unique_ptr<TJobFiles> files =
      record ? RecordedJobFiles(*record, assetFolder) : nullptr;
  // The job wrote its record as it claimed the folder: a folder of its tree born since then
  // is one it made. Where the file system keeps no birth time, the last change stands in:
  // a folder changed since then holds nothing but what this job or the earlier one put in.
  statx_timestamp written{};
  if (files && BornOrChanged(recordPath, written)) {
    const auto since = [&](const std::string& path) {
      statx_timestamp made{};
      if (!BornOrChanged(path, made)) return false;
      return made.tv_sec != written.tv_sec ? made.tv_sec > written.tv_sec
                                           : made.tv_nsec >= written.tv_nsec;
    };
    TFolderWalk walk;
    walk.Enter = [&](const std::string& folder) { return files->HasFolder(folder); };
    walk.File = [&](const TFolderReader& reader, const dirent& entry, const std::string& relative) {
      return (files->IsLeftover(relative) || IsJobStateName(relative)) &&
             RemoveEntry(reader, entry, outputDir + relative);
    };
    walk.Leave = [&](const std::string& folder) {
      const std::string path = outputDir + folder;
      return since(path) && ::rmdir(path.c_str()) == 0;
    };
    Walk(outputDir, "", walk);
  }
  if (record && !keepRecord && ::unlink(recordPath.c_str()) != 0 && errno != ENOENT)
    ThrowFileError("Cannot remove file", recordPath, errno);
}

void RemoveLeftovers(const std::string& outputDir, const TJobFiles& files) {
  RemoveJobFiles(outputDir, files, [&](const std::string& path) { return files.IsLeftover(path); });
}

std::unique_ptr<TJobFiles> RecordedJobFiles(const TJobRecord& record,
                                            const std::filesystem::path& assetFolder) {
  return JobFilesOf(record, AssetFiles(record, assetFolder));
}

std::optional<TJobRecord> ReadJobRecord(const std::string& outputDir) {
  return ReadJobRecordFile(outputDir + kJobRecordName);
}

std::optional<TJobRecord> ReadJobRecordFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // A record is a few short lines; anything larger is not one.
  std::string text(4096, '\0');
  std::size_t size = 0;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    while (size < text.size()) {
      const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      size += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  if (size == 0 || size == text.size()) return std::nullopt;
  text.resize(size);
  return ParseJobRecord(text);
}

void WriteJobRecord(TOutputSink& sink, const std::string& folder, const TJobRecord& record) {
  sink.WriteText(folder + kJobRecordName, FormatJobRecord(record));
}

void PrepareJobFolder(const std::string& outputDir, const TJobRecord& job,
                      const std::filesystem::path& assetFolder, const std::string& inputPath,
                      TFolderStart start) {
  const std::unique_ptr<TJobFiles> files = RecordedJobFiles(job, assetFolder);
  // The job checked its layout and sizes before it claimed the folder.
  if (!files) throw std::invalid_argument("The job names no known layout: " + job.Layout);
  const std::optional<TJobRecord> earlierRecord = ReadJobRecord(outputDir);
  std::unique_ptr<TJobFiles> earlier;
  if (earlierRecord) earlier = RecordedJobFiles(*earlierRecord, assetFolder);
  const bool sameJob = earlierRecord && SameJob(*earlierRecord, job);
  if (start == TFolderStart::Continue && !sameJob)
    throw TFailure({.Action = "Cannot continue the job in the output folder",
                    .Path = outputDir,
                    .Note = earlierRecord ? JobDifference(*earlierRecord, job)
                                          : std::string("it holds no record of a job")});
  RefuseIfTheInputIsInTheWay(outputDir, *files, earlier.get(), inputPath);
  if (earlier && !(*earlierRecord == job)) RemoveWhatTheEarlierJobLeft(outputDir, *files, *earlier);
  // The marks of finished shards belong to the sharded job they name alone.
  if (!(earlierRecord && *earlierRecord == job && job.Shards != 0)) RemoveShardMarks(outputDir);
  // To continue, complete tiles are the progress and a strip or a half-written file is
  // redone. Otherwise a tile under this job's name that another job wrote must never pass
  // for this job's progress, should this job be interrupted and continued.
  RemoveJobFiles(outputDir, *files, [&](const std::string& path) {
    if (start == TFolderStart::Continue) return files->IsLeftover(path);
    return !sameJob && (files->IsTileFile(path) || files->IsLeftover(path));
  });
  TFolderSink sink(outputDir);
  WriteJobRecord(sink, "", job);
}

}  // namespace ardentile
