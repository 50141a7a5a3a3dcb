#include "source/InputCheck.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace ardentile {

namespace {

std::string UpperExtension(const std::string& path) {
  // The text from the last point of the file name on; none when the name has no point.
  const std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return extension;
}

// What the path names when that is not a regular file ("a FIFO"); empty for a regular
// file or for none at all.
std::string NotARegularFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  switch (status.type()) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:
      return {};
    default:
      return "something other";
  }
}

}  // namespace

bool CheckInputFile(TVorel& vorel, const std::string& path, TMessageHost& host,
                    TRawInfoProvider& rawInfo, const TInputPolicy& policy) {
  vorel.FileName = path;
  const std::string extension = UpperExtension(path);
  const bool known = policy.AnyFormat || extension == ".KRO" || extension == ".RAW" ||
                     extension == ".TIF" || extension == ".TIFF";
  // Opening a FIFO blocks until someone writes to it, and a device never ends: only a
  // regular file is opened at all.
  if (const std::string what = known ? NotARegularFile(path) : std::string(); !what.empty()) {
    host.ShowMessage("The input is " + what + ", not a regular file");
    vorel.Valid = false;
    return false;
  }
  if (policy.AnyFormat) {
    ReadAnyHeader(vorel, host, rawInfo, policy);
  } else if (extension == ".KRO") {
    ReadKroHeader(vorel, host);
  } else if (extension == ".RAW") {
    ReadRawInfo(vorel, host, rawInfo);
  } else if (extension == ".TIF" || extension == ".TIFF") {
    ReadTiffHeader(vorel, host);
  } else {
    vorel.Valid = false;
  }
  if (vorel.Valid && (vorel.Width > kMaxImageSide || vorel.Height > kMaxImageSide)) {
    host.ShowMessage("Image dimensions exceed internal limits");
    vorel.Valid = false;
  } else if (vorel.Valid && vorel.BitsPerSample > 8) {
    host.ShowMessage("Only 8-bit images are supported at moment");
    vorel.Valid = false;
  }
  return vorel.Valid;
}

}  // namespace ardentile
