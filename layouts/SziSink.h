#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "layouts/ZipSink.h"

namespace ardentile {

// The layout a .szi holds: one Deep Zoom image.
inline constexpr std::string_view kSziLayout = "dzi";

// A .szi, as libvips and the slide servers that read it lay it out: a zip holding one folder
// NAME/, with NAME.dzi and NAME_files/ in it, NAME the archive's own name without ".szi".
// Every entry goes into that folder; the zip itself is a TZipSink.
class TSziSink final : public TOutputSink {
 public:
  TSziSink(const std::filesystem::path& sziPath, const std::string& name, bool utf8Names)
      : zip_(sziPath, utf8Names), folder_(name + "/") {}
  void Write(const std::string& path, std::span<const uint8_t> bytes) override {
    zip_.Write(folder_ + path, bytes);
  }
  void Commit() override { zip_.Commit(); }

 private:
  TZipSink zip_;
  std::string folder_;
};

// The name a .szi gives its image and folder: that of the output it is named after.
std::string SziName(const std::filesystem::path& output);

}  // namespace ardentile
