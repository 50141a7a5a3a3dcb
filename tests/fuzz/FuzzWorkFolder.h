#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ardentile::fuzz {

// The folder of this process's own for the files the readers are given. It is removed by the
// destructor of the static that holds its path, when the process exits normally; one left by
// a process that crashed, timed out or was killed (libFuzzer ends those with _Exit, and fork
// mode starts hundreds of them) is removed by the next process that makes its own.
class TWorkFolder {
 public:
  static constexpr std::string_view kPrefix = "ardentile-fuzz-";

  TWorkFolder() : path_(Base() / (std::string(kPrefix) + std::to_string(::getpid()))) {
    RemoveDeadProcessFolders(path_.parent_path());
    std::filesystem::create_directories(path_);
  }
  ~TWorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Memory-backed where the system has it: every input goes through a file.
  static std::filesystem::path Base() {
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    return std::filesystem::is_directory(shm, error) && ::access(shm.c_str(), W_OK) == 0
               ? shm
               : std::filesystem::temp_directory_path();
  }

 private:
  // Folders of this kind whose process no longer runs.
  static void RemoveDeadProcessFolders(const std::filesystem::path& base) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
      const std::string name = entry.path().filename().string();
      if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
      const std::string digits = name.substr(kPrefix.size());
      if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const auto pid = static_cast<pid_t>(std::stol(digits));
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }

  std::filesystem::path path_;
};

inline const std::filesystem::path& WorkFolder() {
  static const TWorkFolder folder;
  return folder.Path();
}

}  // namespace ardentile::fuzz
