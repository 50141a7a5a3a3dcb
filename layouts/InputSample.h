#pragma once

#include <filesystem>
#include <string>

namespace ardentile {

// A cheap check of an input's content, for telling a changed input from the one a job was
// made from when its size and modification time were kept: a checksum of its first and last
// 64 KiB and of 16 blocks of 4 KiB spread between. 16 hex digits; empty when the path is not
// a regular file that can be read.
std::string InputSample(const std::filesystem::path& input);

}  // namespace ardentile
