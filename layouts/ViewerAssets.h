#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ardentile {

class TOutputSink;

// Changes an entry's bytes on their way out; path is the entry's, relative, '/'-separated.
using TAssetEdit = std::function<void(const std::string& path, std::string& bytes)>;

// Unpacks the archive straight into the sink, each file under prefix + its path in the
// archive, after `edit` has seen it. Files the archive does not name are left alone. Throws
// TFailure naming the archive (and the entry) on the first failure, and as the sink does;
// whatever was written before it stays.
void ExtractViewerAssets(const std::filesystem::path& archive, TOutputSink& sink,
                         const std::string& prefix, const TAssetEdit& edit = {});

// The relative paths ('/' between folders) of the files the archive unpacks, in its order,
// read without unpacking anything. Throws TFailure as ExtractViewerAssets does.
std::vector<std::string> ListViewerAssets(const std::filesystem::path& archive);

// The folder of the running program's executable, ending in the separator.
std::string ExecutableFolder();

// One archive entry: folder path (backslash separators, empty at the top level), file name,
// the sizes and the contents as one zlib stream (level 9). Throws TFailure naming the file
// when the entry cannot hold it.
std::string PackViewerEntry(std::string_view folderPath, std::string_view fileName,
                            std::string_view contents);

}  // namespace ardentile
