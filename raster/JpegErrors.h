#pragma once

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace ardentile {

// What a libjpeg warning means to its user.
enum class TJpegWarnings {
  // The first warning ends the work as an error: a tile written or read back past damaged
  // or missing data would pass for a good one.
  Fatal,
  // libjpeg goes on past what it skipped, as every viewer built on it does; the first
  // warning's text is kept for the user and the rest counted. Notes about versions and
  // transforms skip nothing and are not counted.
  Kept,
};

// libjpeg reports a fatal error by calling error_exit, whose default ends the process. Ours
// keeps the text and jumps back to the setjmp of the small C-style frame that called libjpeg;
// the caller turns the failure into its own error once that frame has returned.
struct TJpegErrors {
  jpeg_error_mgr Manager;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  char Warning[JMSG_LENGTH_MAX];
  long Warnings;
  // libjpeg found the file's end before the image's, or a marker where its data should go on;
  // either way it goes on as if the rest held zeros, up to the next restart marker if any.
  bool EndedEarly;
  bool HitMarker;
};

// The message of a fatal error for want of memory, whoever asked for it.
inline constexpr const char* kJpegOutOfMemory = "Not enough memory for the JPEG codec";

// Sets the manager up, printing nothing; the result goes into the session's err.
jpeg_error_mgr* InstallJpegErrors(TJpegErrors& errors, TJpegWarnings warnings);

}  // namespace ardentile
