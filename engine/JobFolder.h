#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layouts/JobFiles.h"
#include "layouts/OutputSink.h"
#include "layouts/OutputStore.h"

namespace ardentile {

// Makes the output folder ready for a job before the job writes anything there (the
// caller holds the folder's lock):
// - refuses the folder when the job would write over or remove its own input, that is a
//   file of the same device and inode under a name the job writes, or that the earlier job
//   recorded there left and this one removes;
// - removes the files of the earlier job recorded in the folder that this job does not
//   write again, and the folders of that job's tree it leaves empty, and the marks of
//   finished shards unless it is a shard of the same sharded job;
// - for a fresh start, unless the record is of the same job (SameJob), removes the files
//   under this job's tile names, so that every tile there is this job's own (a folder
//   without a record keeps everything else);
// - to continue the job, refuses a folder whose record is not of the same job, and removes
//   the strips and half-written files an interruption left;
// - records this job.
// assetFolder holds the viewer asset archives. Throws
// TFailure with the path and the reason, before anything changed when the folder is refused.
enum class TFolderStart { Fresh, Continue };
void PrepareJobFolder(TOutputStore& store, const TJobRecord& job,
                      const std::filesystem::path& assetFolder, const std::string& inputPath,
                      TFolderStart start = TFolderStart::Fresh);

// Takes away what a job that ended before writing any tile left in the folder (the caller
// still holding its lock): the strips, half-written files and state of the file set its
// record names, the folders of its tree that are left empty and were made or changed since
// the record was written, and the record unless keepRecord (the folder held one before the
// job). Anything else stays, with the folders that hold it; the folder itself is the caller's.
void RemoveUnusedJobFiles(TOutputStore& store, const std::filesystem::path& assetFolder,
                          bool keepRecord);

// Removes the marks finished shards left in the folder.
void RemoveShardMarks(TOutputStore& store);
// Removes the strips and half-written files an interrupted job of that file set left.
void RemoveLeftovers(TOutputStore& store, const TJobFiles& files);

// The record of the job that last wrote into the folder, if it holds one this program wrote
// whole: an empty or cut one is none.
std::optional<TJobRecord> ReadJobRecord(const TOutputStore& store);
// Whether the folder holds a record file that is no record: empty, or cut short (a power
// cut while it was written, on a file system that did not keep it whole).
bool HoldsUnreadableRecord(const TOutputStore& store);
// The same for a folder given by its path ('/' at its end), which may be missing.
std::optional<TJobRecord> ReadJobRecord(const std::string& outputDir);
// The record a file of that path holds (a shard's mark holds one too).
std::optional<TJobRecord> ReadJobRecordFile(const TOutputStore& store, const std::string& path);
// Replaces the record of the folder the sink writes into, durably; `folder` is what the sink's
// paths start with there ("" or, for a sink of full paths, the folder ending in '/'). Throws as the
// sink does.
void WriteJobRecord(TOutputSink& sink, const std::string& folder, const TJobRecord& record);

// The files a job of that record leaves, with the files of its viewer archive as the archive
// beside the program lists them (none when it cannot be read).
std::unique_ptr<TJobFiles> RecordedJobFiles(const TJobRecord& record,
                                            const std::filesystem::path& assetFolder);

}  // namespace ardentile
