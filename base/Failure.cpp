/*
 * Builds the failure's text once, at construction, so what() and the separate parts describe the
 * same event.
 */
#include "base/Failure.h"

#include <cstring>

namespace ardentile {

// The base class is initialised before parts_, so FailureText reads parts before they are moved
// from.
TFailure::TFailure(TParts parts)
    : std::runtime_error(FailureText(parts)), parts_(std::move(parts)) {}

std::string FailureText(const TFailure::TParts& parts) {
  std::string text = parts.Action;
  if (!parts.Path.empty()) text += (text.empty() ? "\"" : " \"") + parts.Path + "\"";
  if (!parts.Note.empty()) text += (text.empty() ? "(" : " (") + parts.Note + ")";
  if (text.empty()) return parts.Reason;
  text += '.';
  if (!parts.Reason.empty()) text += " " + parts.Reason;
  return text;
}

void ThrowFileError(const std::string& action, const std::string& path, int error) {
  throw TFailure({.Action = action, .Path = path, .Reason = std::strerror(error), .Error = error});
}

}  // namespace ardentile
