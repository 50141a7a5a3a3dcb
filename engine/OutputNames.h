#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "layouts/JobFiles.h"
#include "layouts/Layout.h"

namespace ardentile {

// The path, relative to the output, of the folder or file with the longest name a job of the
// record writes, and that name's length as it is written: under its temporary name
// (".NAME.1a2b3c4d.part"). Nothing named when the layout names no files for the record.
struct TLongestName {
  std::string Path;
  std::size_t WrittenBytes = 0;
};
TLongestName LongestOutputName(const TLayout& layout, const TJobRecord& record);

// Refuses, before anything is read or written, an output that the job could only fail on
// once its pyramid is under way or made: a zip whose path is a folder, or a name the file
// system of the output takes no more than `nameMax` bytes of (0: as the file system says).
// `output` is the output folder, or the zip file for a zip.
void RefuseUnwritableOutput(const TLayout& layout, const TJobRecord& record,
                            const std::filesystem::path& output, bool zip, std::size_t nameMax = 0);

}  // namespace ardentile
