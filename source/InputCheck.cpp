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

}  // namespace

bool CheckInputFile(TVorel& vorel, const std::string& path, TMessageHost& host,
                    TRawInfoProvider& rawInfo, int left, int top, const TInputPolicy& policy) {
  vorel.FileName = path;
  const std::string extension = UpperExtension(path);
  if (policy.AnyFormat) {
    ReadAnyHeader(vorel, host, rawInfo, left, top, policy);
  } else if (extension == ".KRO") {
    ReadKroHeader(vorel, host);
  } else if (extension == ".RAW") {
    ReadRawInfo(vorel, host, rawInfo, left, top);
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
