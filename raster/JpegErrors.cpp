/*
 * Replaces three of libjpeg's error callbacks so that a failure lands back at the caller's setjmp
 * with its text kept. A fatal error reaches JumpOut through error_exit, a warning reaches it
 * through FailOnWarning, while KeepWarning records the warning and returns, so libjpeg carries on.
 * Jump must have been armed by setjmp before libjpeg can fail.
 */
#include "raster/JpegErrors.h"

// clang-format off
#include <jerror.h>
// clang-format on

namespace ardentile {
namespace {

[[noreturn]] void JumpOut(j_common_ptr info) {
  auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
  // libjpeg's own words for it ("Insufficient memory (case 4)") tell the user nothing of what
  // ran short.
  if (info->err->msg_code == JERR_OUT_OF_MEMORY)
    std::snprintf(errors->Message, sizeof errors->Message, "%s", kJpegOutOfMemory);
  else
    (*info->err->format_message)(info, errors->Message);
  std::longjmp(errors->Jump, 1);
}

void FailOnWarning(j_common_ptr info, int level) {
  // Warnings come with level -1, trace messages with 0 and above.
  if (level < 0) JumpOut(info);
}

void KeepWarning(j_common_ptr info, int level) {
  if (level >= 0) return;
  const int code = info->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
  if (code == JWRN_JPEG_EOF) errors->EndedEarly = true;
  if (code == JWRN_HIT_MARKER) errors->HitMarker = true;
  if (errors->Warnings++ == 0) (*info->err->format_message)(info, errors->Warning);
}

void Silent(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InstallJpegErrors(TJpegErrors& errors, TJpegWarnings warnings) {
  // This fills in every callback, so ours must be set after it.
  jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = JumpOut;
  errors.Manager.output_message = Silent;
  errors.Manager.emit_message = warnings == TJpegWarnings::Fatal ? FailOnWarning : KeepWarning;
  errors.Message[0] = '\0';
  errors.Warning[0] = '\0';
  errors.Warnings = 0;
  errors.EndedEarly = false;
  errors.HitMarker = false;
  return &errors.Manager;
}

}  // namespace ardentile
