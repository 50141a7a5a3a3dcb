#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "source/ImageHeader.h"
#include "source/MessageHost.h"

namespace ardentile {

class TTiffLineReader;
class TDecodedImage;

// The dimensions a user gave for a headerless raw file.
struct TRawAnswer {
  int32_t Width = 0;
  int32_t Height = 0;
  bool EightBits = true;  // the "8" choice: 3 bytes a pixel, else 16 bits and 6 bytes
};

// Whatever asks the user for the dimensions of a headerless raw file: the window's
// dialog, the command line's options, a test's canned answer.
class TRawInfoProvider {
 public:
  virtual ~TRawInfoProvider() = default;
  // Empty when cancelled. Where a question is shown is the asker's own business.
  virtual std::optional<TRawAnswer> AskRawInfo(int64_t fileSize) = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The source image reader: one record for the whole run, filled anew by each header check.
struct TVorel {
  std::unique_ptr<std::FILE, FileCloser> InFile;
  std::string FileName;
  int64_t FileSize = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitsPerSample = 0;
  uint8_t Channels = 0;
  uint8_t BytesPerPixel = 0;
  int64_t LineSize = 0;
  TInFileKind Kind = fkNone;
  bool Valid = false;
  std::unique_ptr<uint8_t[]> InBuffer;
  std::unique_ptr<TTiffLineReader> TiffHandle;
  // Set by the caller before OpenInFile when its tiles can carry transparency.
  bool KeepAlpha = false;
  // Set by OpenInFile: lines are 4-byte RGBA with real alpha (only when KeepAlpha).
  bool HasAlpha = false;
  // What transparent parts are laid over when alpha is not kept.
  std::array<uint8_t, 3> Background{255, 255, 255};
  // Set by the caller before OpenInFile: the threads a decoder may keep busy (the job's);
  // 0 for one per core.
  unsigned Threads = 0;
  // The source's colour profile, left unapplied for the tiles to carry (--keep-colours).
  std::vector<uint8_t> IccProfile;
  // The decoder of an fkDecoded image, from its header check until the next check.
  std::unique_ptr<TDecodedImage> Decoded;
  // Why the last ReadInLine delivered nothing ("the file ends before its image does"), for
  // the command line's message (ReadFailureText); the window shows its own fixed text.
  std::string ReadFailure;

  TVorel();
  ~TVorel();
  TVorel(TVorel&&) noexcept;
  TVorel& operator=(TVorel&&) noexcept;
};

// The specified header checks: the header, or nothing when the file is refused and the user
// was told why.
std::optional<TImageHeader> KroHeader(const std::string& path, TMessageHost& host);
std::optional<TImageHeader> RawHeader(const std::string& path, TMessageHost& host,
                                      TRawInfoProvider& dialog);
std::optional<TImageHeader> TiffHeader(const std::string& path, TMessageHost& host);

// The same checks made on the record: Valid tells the outcome.
void ReadKroHeader(TVorel& vorel, TMessageHost& host);
void ReadRawInfo(TVorel& vorel, TMessageHost& host, TRawInfoProvider& dialog);
void ReadTiffHeader(TVorel& vorel, TMessageHost& host);

// Ready to read line by line; false when the source cannot be opened.
bool OpenInFile(TVorel& vorel, const std::string& path, TMessageHost& host);
// Bytes now in InBuffer; 0 when nothing could be read, with the reason in ReadFailure.
int64_t ReadInLine(TVorel& vorel, uint32_t line);
// The same line put at `into` (LineSize bytes) instead: a TIFF reads it there straight,
// other sources by way of InBuffer, which then holds it too.
int64_t ReadInLine(TVorel& vorel, uint32_t line, uint8_t* into);
// "Cannot read this PNG: " (or TIFF, JPEG, ...) and ReadFailure.
std::string ReadFailureText(const TVorel& vorel);
void CloseInFile(TVorel& vorel);
// Makes `line` the one the next ReadInLine delivers, without reading the lines before it:
// a seek in a Kolor Raw or raw file; a TIFF delivers any line by its number (reading only
// the strip or tiles that hold it). False when the source can only be read in order or the
// seek failed.
bool SeekInLine(TVorel& vorel, uint32_t line);

// Keeps libtiff silent: its warnings and errors go to these slots, which stay empty.
using TTiffHook = void (*)(const std::string& module, const std::string& message);
extern TTiffHook TiffWarningHook;
extern TTiffHook TiffErrorHook;
void InstallTiffHandlers();
// libtiff's errors on this thread are kept (once the handlers are installed), so that a line
// it cannot deliver is refused with its reason: cleared before the line is read, then the
// reason in words, with libtiff's own last error when it gave one.
void ClearLastTiffError();
std::string TiffLineFailure();

}  // namespace ardentile
