#include "engine/JobFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "base/Failure.h"
#include "layouts/AtomicFile.h"
#include "layouts/FolderStore.h"
#include "layouts/Layout.h"
#include "layouts/ViewerAssets.h"

namespace ardentile {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A pass over the output tree: the top folder and, depth first, the folders it picks that
// are there, each entered through the descriptor of the one above. A symbolic link is an
// entry like a file, never gone into: what it leads to is not the output's, whatever its
// name there. One folder is open per depth and nothing is kept of what was read, so a pass
// costs the same memory for any number of tiles or folders.
struct TFolderWalk {
  // Whether to go into the folder (relative path).
  std::function<bool(const std::string&)> Enter;
  // Called for each entry of a folder that is not a folder itself (a symbolic link to one
  // included); true when it removed it.
  std::function<bool(TStoreFolder&, const TStoreEntry&, const std::string&)> File;
  // Called once a folder it went into is done, with the folder that holds it; true when it
  // removed it.
  std::function<bool(TStoreFolder&, const std::string& name, const std::string&)> Leave;
};

void WalkFolder(TStoreFolder& folder, const std::string& relative, const TFolderWalk& walk) {
  // A folder read while its entries are removed may skip some: read it again until a
  // reading removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    while (const auto entry = folder.Next())
      if (entry->Kind != TEntryKind::Folder &&
          walk.File(folder, *entry, Join(relative, entry->Name)))
        removed = true;
    folder.Rewind();
  }
  for (bool removed = true; removed;) {
    removed = false;
    while (const auto entry = folder.Next()) {
      const std::string inner = Join(relative, entry->Name);
      if (entry->Kind != TEntryKind::Folder || !walk.Enter(inner)) continue;
      // Gone, or a link put in its place since it was read: not entered.
      const std::unique_ptr<TStoreFolder> below = folder.Enter(entry->Name);
      if (!below) continue;
      WalkFolder(*below, inner, walk);
      if (walk.Leave && walk.Leave(folder, entry->Name, inner)) removed = true;
    }
    folder.Rewind();
  }
}

void Walk(const TOutputStore& store, const TFolderWalk& walk) {
  if (const std::unique_ptr<TStoreFolder> top = store.OpenFolder("")) WalkFolder(*top, "", walk);
}

// A name the job writes or removes must not be the input, nor a link to it.
void RefuseIfTheInputIsInTheWay(const TOutputStore& store, const TJobFiles& job,
                                const TJobFiles* earlier, const std::string& inputPath) {
  struct stat input {};
  if (::stat(inputPath.c_str(), &input) != 0) return;
  const std::string inputName = std::filesystem::path(inputPath).filename().string();
  TFolderWalk walk;
  walk.Enter = [&](const std::string& folder) {
    return job.HasFolder(folder) || (earlier != nullptr && earlier->HasFolder(folder));
  };
  walk.File = [&](TStoreFolder& folder, const TStoreEntry& entry, const std::string& relative) {
    // A file with one name can only be the input under the input's own name, or through a
    // symbolic link; the entry's inode number alone is not trusted (overlay file systems
    // may give another one than stat does).
    const bool maybe = input.st_nlink > 1 || entry.Inode == input.st_ino ||
                       entry.Kind == TEntryKind::Link || entry.Kind == TEntryKind::Other ||
                       inputName == entry.Name;
    if (!maybe) return false;
    const auto info = folder.StatThrough(entry.Name);
    if (!info || info->st_dev != input.st_dev || info->st_ino != input.st_ino) return false;
    if (job.HasFile(relative) || (earlier != nullptr && earlier->HasFile(relative)))
      throw TFailure({.Action = "The job would overwrite or remove the input file",
                      .Path = inputPath,
                      .Note = "it lies in the output folder \"" + store.Shown("") + "\" as \"" +
                              relative + "\"",
                      .Reason = "Choose another output folder."});
    return false;
  };
  Walk(store, walk);
}

void RemoveWhatTheEarlierJobLeft(TOutputStore& store, const TJobFiles& job,
                                 const TJobFiles& earlier) {
  TFolderWalk walk;
  walk.Enter = [&](const std::string& folder) { return earlier.HasFolder(folder); };
  walk.File = [&](TStoreFolder& folder, const TStoreEntry& entry, const std::string& relative) {
    if (!earlier.HasFile(relative) || job.HasFile(relative)) return false;
    return folder.Remove(entry.Name);
  };
  // Folders of the earlier tree that this job has no use for go when nothing is left in
  // them; a folder that holds anything else stays.
  walk.Leave = [&](TStoreFolder& parent, const std::string& name, const std::string& relative) {
    return !job.HasFolder(relative) && parent.RemoveFolder(name);
  };
  Walk(store, walk);
}

// Removes the files of the job's own tree that `remove` picks, and every symbolic link where
// the tree has a folder or a tile: the job makes its folders there itself, in the output,
// rather than write through a link to somewhere else, and it never makes a link, so none is
// its progress. Folders stay.
void RemoveJobFiles(TOutputStore& store, const TJobFiles& job,
                    const std::function<bool(const std::string&)>& remove) {
  TFolderWalk walk;
  walk.Enter = [&](const std::string& folder) { return job.HasFolder(folder); };
  walk.File = [&](TStoreFolder& folder, const TStoreEntry& entry, const std::string& relative) {
    return (remove(relative) || ((job.HasFolder(relative) || job.IsTileFile(relative)) &&
                                 entry.Kind == TEntryKind::Link)) &&
           folder.Remove(entry.Name);
  };
  Walk(store, walk);
}

bool NotBefore(const statx_timestamp& made, const statx_timestamp& written) {
  return made.tv_sec != written.tv_sec ? made.tv_sec > written.tv_sec
                                       : made.tv_nsec >= written.tv_nsec;
}

std::vector<std::string> AssetFiles(const TJobRecord& record,
                                    const std::filesystem::path& assetFolder) {
  const TLayout* layout = FindLayout(record.Layout);
  if (layout == nullptr || layout->AssetArchive().empty() || record.NoPage) return {};
  try {
    return ListViewerAssets(assetFolder / layout->AssetArchive());
  } catch (const std::exception&) {
    return {};  // the job reports its archive when it unpacks it
  }
}

}  // namespace

void RemoveShardMarks(TOutputStore& store) {
  const std::unique_ptr<TStoreFolder> top = store.OpenFolder("");
  if (!top) return;
  for (bool removed = true; removed;) {
    removed = false;
    while (const auto entry = top->Next())
      if (IsShardMarkName(entry->Name) && entry->Kind != TEntryKind::Folder &&
          top->Remove(entry->Name))
        removed = true;
    top->Rewind();
  }
}

void RemoveUnusedJobFiles(TOutputStore& store, const std::filesystem::path& assetFolder,
                          bool keepRecord) {
  const std::optional<TJobRecord> record = ReadJobRecord(store);
  const std::unique_ptr<TJobFiles> files =
      record ? RecordedJobFiles(*record, assetFolder) : nullptr;
  // The job wrote its record as it claimed the folder: a folder of its tree born since then
  // is one it made. Where the file system keeps no birth time, the last change stands in:
  // a folder changed since then holds nothing but what this job or the earlier one put in.
  const std::unique_ptr<TStoreFolder> top = store.OpenFolder("");
  const auto written = top ? top->BornOrChanged(kJobRecordName) : std::nullopt;
  if (files && written) {
    TFolderWalk walk;
    walk.Enter = [&](const std::string& folder) { return files->HasFolder(folder); };
    walk.File = [&](TStoreFolder& folder, const TStoreEntry& entry, const std::string& relative) {
      return (files->IsLeftover(relative) || IsJobStateName(relative)) && folder.Remove(entry.Name);
    };
    walk.Leave = [&](TStoreFolder& parent, const std::string& name, const std::string&) {
      const auto made = parent.BornOrChanged(name);
      return made && NotBefore(*made, *written) && parent.RemoveFolder(name);
    };
    Walk(store, walk);
  }
  if (record && !keepRecord) store.Remove(kJobRecordName);
}

void RemoveLeftovers(TOutputStore& store, const TJobFiles& files) {
  RemoveJobFiles(store, files, [&](const std::string& path) { return files.IsLeftover(path); });
}

std::unique_ptr<TJobFiles> RecordedJobFiles(const TJobRecord& record,
                                            const std::filesystem::path& assetFolder) {
  return JobFilesOf(record, AssetFiles(record, assetFolder));
}

std::optional<TJobRecord> ReadJobRecord(const TOutputStore& store) {
  return ReadJobRecordFile(store, kJobRecordName);
}

bool HoldsUnreadableRecord(const TOutputStore& store) {
  const auto info = store.Stat(kJobRecordName);
  return info && S_ISREG(info->st_mode) && !ReadJobRecord(store);
}

std::optional<TJobRecord> ReadJobRecord(const std::string& outputDir) {
  std::error_code missing;
  if (!std::filesystem::is_directory(outputDir, missing)) return std::nullopt;
  return ReadJobRecord(TFolderStore(outputDir));
}

std::optional<TJobRecord> ReadJobRecordFile(const TOutputStore& store, const std::string& path) {
  const TFd fd = store.Open(path, O_RDONLY);
  if (!fd.IsOpen()) return std::nullopt;
  // A record is a few short lines; anything larger is not one.
  std::string text(4096, '\0');
  const std::size_t size = ReadUpTo(fd.Get(), text.data(), text.size());
  // Every line of a record ends with its newline: one without is cut short.
  if (size == 0 || size == text.size() || text[size - 1] != '\n') return std::nullopt;
  text.resize(size);
  return ParseJobRecord(text);
}

void WriteJobRecord(TOutputSink& sink, const std::string& folder, const TJobRecord& record) {
  const std::string text = FormatJobRecord(record);
  sink.WriteDurably(folder + kJobRecordName,
                    {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void PrepareJobFolder(TOutputStore& store, const TJobRecord& job,
                      const std::filesystem::path& assetFolder, const std::string& inputPath,
                      TFolderStart start) {
  const std::unique_ptr<TJobFiles> files = RecordedJobFiles(job, assetFolder);
  // The job checked its layout and sizes before it claimed the folder.
  if (!files) throw std::invalid_argument("The job names no known layout: " + job.Layout);
  const std::optional<TJobRecord> earlierRecord = ReadJobRecord(store);
  std::unique_ptr<TJobFiles> earlier;
  if (earlierRecord) earlier = RecordedJobFiles(*earlierRecord, assetFolder);
  const bool sameJob = earlierRecord && SameJob(*earlierRecord, job);
  if (start == TFolderStart::Continue && !sameJob)
    throw TFailure({.Action = "Cannot continue the job in the output folder",
                    .Path = store.Shown(""),
                    .Note = earlierRecord ? JobDifference(*earlierRecord, job)
                                          : std::string("it holds no record of a job")});
  RefuseIfTheInputIsInTheWay(store, *files, earlier.get(), inputPath);
  if (earlier && !(*earlierRecord == job)) RemoveWhatTheEarlierJobLeft(store, *files, *earlier);
  // The marks of finished shards belong to the sharded job they name alone.
  if (!(earlierRecord && *earlierRecord == job && job.Shards != 0)) RemoveShardMarks(store);
  // To continue, complete tiles are the progress and a strip or a half-written file is
  // redone. Otherwise a tile under this job's name that another job wrote must never pass
  // for this job's progress, should this job be interrupted and continued.
  RemoveJobFiles(store, *files, [&](const std::string& path) {
    if (start == TFolderStart::Continue) return files->IsLeftover(path);
    return !sameJob && (files->IsTileFile(path) || files->IsLeftover(path));
  });
  WriteJobRecord(store, "", job);
}

}  // namespace ardentile
