#pragma once

#include <stdexcept>
#include <string>

namespace ardentile {

// What failed, where and why: every failure the user may see travels as one of these, from
// the codecs up to the job, and the window and the command line turn it into their texts.
// A caller that must tell a kind apart catches a subclass (another job holds the folder).
class TFailure : public std::runtime_error {
 public:
  struct TParts {
    std::string Action{};  // what was being done: "Cannot create file"
    std::string Path{};    // the file or folder it was done to; empty for work in memory
    std::string Note{};    // what more the text says of the path: "file format: ..."
    std::string Reason{};  // why: the system's reason, a library's message or another failure's
    int Error = 0;         // the system's error number behind the reason, 0 when there is none
  };

  explicit TFailure(TParts parts);

  const std::string& Action() const { return parts_.Action; }
  const std::string& Path() const { return parts_.Path; }
  const std::string& Reason() const { return parts_.Reason; }
  int Error() const { return parts_.Error; }

 private:
  TParts parts_;
};

// The one wording of a failure: `Action "Path" (Note). Reason`, each part left out when
// empty, as in "Cannot open file "tiles/a.raw". No such file or directory". A failure that
// is only a reason reads as that reason.
std::string FailureText(const TFailure::TParts& parts);

// The system's failure `error` (an errno) at `path`: "Cannot create file", "Cannot write
// file", "Cannot remove file"...
[[noreturn]] void ThrowFileError(const std::string& action, const std::string& path, int error);

}  // namespace ardentile
