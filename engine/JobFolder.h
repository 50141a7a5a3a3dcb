#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layouts/JobFiles.h"

namespace ardentile {

// Makes the output folder ready for a job before the job writes anything there (the
// caller holds the folder's lock):
// - refuses the folder when the job would write over or remove its own input, that is a
//   file of the same device and inode under a name the job writes, or that the earlier job
//   recorded there left and this one removes;
// - removes the files of the earlier job recorded in the folder that this job does not
//   write again, and the folders of that job's tree it leaves empty; a folder without a
//   record keeps everything;
// - records this job.
// outputDir ends in the separator; assetFolder holds the viewer asset archives. Throws
// std::runtime_error with the reason, before anything changed when the folder is refused.
void PrepareJobFolder(const std::string& outputDir, const TJobRecord& job,
                      const std::filesystem::path& assetFolder, const std::string& inputPath);

// The record of the job that last wrote into the folder, if it holds one this program wrote.
std::optional<TJobRecord> ReadJobRecord(const std::string& outputDir);
// Replaces the folder's record, under a temporary name first. Throws FileError.
void WriteJobRecord(const std::string& outputDir, const TJobRecord& record);

// The files a job of that record leaves, with the files of its viewer archive as the archive
// beside the program lists them (none when it cannot be read).
std::unique_ptr<TJobFiles> RecordedJobFiles(const TJobRecord& record,
                                            const std::filesystem::path& assetFolder);

}  // namespace ardentile
