/*
 * Checks the headers of Kolor Raw, raw and TIFF sources and then delivers their pixels line by
 * line through a TVorel record. A header check fills in the dimensions, OpenInFile derives the
 * line size from them and opens the source, ReadInLine fetches lines, and CloseInFile releases the
 * handles and the buffer. Decoded images follow the same route but are handed to their own
 * functions. Kolor Raw and raw files are read in sequence from the current position, whereas a
 * TIFF line is asked for by number. The libtiff handlers at the end keep each thread's last error
 * so that a failed line can be reported with its reason.
 */
#include "source/VorelManager.h"

#include <sys/types.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/ThreadOwned.h"
#include "source/InputReader.h"
#include "source/TiffFile.h"
#include "source/VorelUtils.h"

namespace ardentile {

// These members are defaulted here rather than in the header, which only forward-declares
// TTiffLineReader and TDecodedImage: a unique_ptr needs the complete type to destroy what it owns.
TVorel::TVorel() = default;
TVorel::~TVorel() = default;
TVorel::TVorel(TVorel&&) noexcept = default;
TVorel& TVorel::operator=(TVorel&&) noexcept = default;

namespace {

constexpr std::size_t kKroHeaderSize = 20;
constexpr std::size_t kReadBufferSize = 1 << 20;

// The offset must leave four bytes inside the header, so 16 is the last usable one. The bytes are
// copied because the array has no alignment for a 32-bit read.
uint32_t BigEndianField(const std::array<uint8_t, kKroHeaderSize>& header, std::size_t offset) {
  uint32_t raw;
  std::memcpy(&raw, header.data() + offset, sizeof raw);
  // The header is big-endian; SwapLong turns it into the machine value on little-endian hosts.
  if constexpr (std::endian::native == std::endian::little) return SwapLong(raw);
  return raw;
}

// Whether a Kolor Raw file of fileSize bytes holds every pixel its header claims.
bool HoldsPixels(int64_t fileSize, uint32_t width, uint32_t height, uint8_t bytesPerPixel) {
  // Must come before the subtraction below, which is unsigned and would wrap to a huge size for a
  // shorter file or a negative fileSize.
  if (fileSize < static_cast<int64_t>(kKroHeaderSize)) return false;
  // Divided rather than multiplied: the product of two 32-bit sides and 8 bytes overflows.
  const uint64_t pixels = static_cast<uint64_t>(fileSize - kKroHeaderSize) / bytesPerPixel;
  // The width must not be 0, which KroHeader refuses beforehand. With 100 x 50 pixels of 4 bytes,
  // a 20020-byte file holds 5000 pixels and passes; one byte less leaves 4999, only 49 full lines,
  // and is refused.
  return height <= pixels / width;
}

std::unique_ptr<std::FILE, FileCloser> OpenBinary(const std::string& path) {
  return std::unique_ptr<std::FILE, FileCloser>(std::fopen(path.c_str(), "rb"));
}

}  // namespace

// Reads the fixed 20-byte header: the letters KRO and a byte of 1, then width, height, bits and
// channels as 32-bit fields at offsets 4, 8, 12 and 16. The first check that fails shows its
// message and ends the call.
std::optional<TImageHeader> KroHeader(const std::string& path, TMessageHost& host) {
  const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
    host.ShowMessage(why);
    return std::nullopt;
  };
  const int64_t fileSize = GetFileSize64(path);
  auto file = OpenBinary(path);
  std::array<uint8_t, kKroHeaderSize> fields{};
  // A file that cannot be opened counts as 0 bytes read, so it is refused by the same test as a
  // truncated header.
  const std::size_t got = file ? std::fread(fields.data(), 1, fields.size(), file.get()) : 0;
  if (got < kKroHeaderSize || std::memcmp(fields.data(), "KRO", 3) != 0 || fields[3] != 1)
    return refuse("KRO Header error");
  const uint32_t bits = BigEndianField(fields, 12);
  if (bits != 8 && bits != 16) return refuse("The image must be 8 or 16 bits");
  if (BigEndianField(fields, 16) != 4) return refuse("The number of color channels must be 4");
  const uint32_t height = BigEndianField(fields, 8);
  const uint32_t width = BigEndianField(fields, 4);
  if (height == 0 || width == 0) return refuse("Height or Width = 0");
  const uint8_t bytesPerPixel = bits == 8 ? 4 : 8;
  // Refused here, before a job could tile lines that are not in the file.
  if (!HoldsPixels(fileSize, width, height, bytesPerPixel))
    return refuse("The file is shorter than its header claims (" + FormatGrouped(width) + " x " +
                  FormatGrouped(height) + " pixels in " +
                  FormatGrouped(std::max<int64_t>(fileSize, 0)) + " bytes)");
  TImageHeader header;
  header.FileSize = fileSize;
  header.Kind = fkKro;
  header.Width = width;
  header.Height = height;
  header.BitsPerSample = static_cast<uint8_t>(bits);
  header.Channels = 4;
  header.BytesPerPixel = bytesPerPixel;
  return header;
}

// A raw file has no header to read, so the dimensions come from the provider, which is given the
// file size to work with. A cancelled question returns empty without a message.
std::optional<TImageHeader> RawHeader(const std::string& path, TMessageHost& host,
                                      TRawInfoProvider& dialog) {
  const int64_t fileSize = GetFileSize64(path);
  const auto answer = dialog.AskRawInfo(fileSize);
  if (!answer) return std::nullopt;
  if (answer->Width == 0 || answer->Height == 0) {
    host.ShowMessage("Height or Width = 0");
    return std::nullopt;
  }
  TImageHeader header;
  header.FileSize = fileSize;
  header.Kind = fkRaw;
  header.Width = static_cast<uint32_t>(answer->Width);
  header.Height = static_cast<uint32_t>(answer->Height);
  header.BitsPerSample = answer->EightBits ? 8 : 16;
  header.Channels = 3;
  header.BytesPerPixel = answer->EightBits ? 3 : 6;
  return header;
}

// Reads the tags only, no pixels. The file is open just for this check, since the handle closes on
// return; OpenInFile opens it again for reading.
std::optional<TImageHeader> TiffHeader(const std::string& path, TMessageHost& host) {
  const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
    host.ShowMessage(why);
    return std::nullopt;
  };
  TiffPtr tiff = OpenTiff(path);
  if (!tiff) return std::nullopt;
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1) width = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1) height = 0;
  if (width == 0 || height == 0) return refuse("Height or Width = 0");
  // Only the tag itself counts: an absent tag is 0, not libtiff's default.
  if (TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits) != 1) bits = 0;
  if (bits != 8 && bits != 16) return refuse("The image must be 8 or 16 bits");
  if (TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) != 1) samples = 0;
  if (samples != 3 && samples != 4) return refuse("The number of color channels must be 3 or 4");
  // Pixels the file cannot hold are refused now rather than met as a read error mid-job.
  const std::string missing = UncompressedDataMissing(tiff.get());
  if (!missing.empty()) return refuse("Cannot read this TIFF: " + missing);
  TImageHeader header;
  header.FileSize = GetFileSize64(path);
  header.Kind = fkTiff;
  header.Width = width;
  header.Height = height;
  header.BitsPerSample = static_cast<uint8_t>(bits);
  header.Channels = static_cast<uint8_t>(samples);
  // Bits are 8 or 16 and samples 3 or 4 by now, so the result is 3, 4, 6 or 8 and fits the byte.
  header.BytesPerPixel = static_cast<uint8_t>(bits == 16 ? 2 * samples : samples);
  return header;
}

namespace {

// The record of a check in progress: its kind and size known, not yet valid.
void StartCheck(TVorel& vorel, TInFileKind kind) {
  // Cleared first, so a check that is refused or cancelled leaves the record invalid even if it
  // held a valid image before.
  vorel.Valid = false;
  vorel.FileSize = GetFileSize64(vorel.FileName);
  vorel.Kind = kind;
}

// An empty header changes nothing, leaving Valid false as StartCheck set it.
void Apply(TVorel& vorel, std::optional<TImageHeader> header) {
  if (header) ApplyHeader(vorel, std::move(*header));
}

}  // namespace

void ReadKroHeader(TVorel& vorel, TMessageHost& host) {
  StartCheck(vorel, fkKro);
  Apply(vorel, KroHeader(vorel.FileName, host));
}

void ReadRawInfo(TVorel& vorel, TMessageHost& host, TRawInfoProvider& dialog) {
  StartCheck(vorel, fkRaw);
  Apply(vorel, RawHeader(vorel.FileName, host, dialog));
}

void ReadTiffHeader(TVorel& vorel, TMessageHost& host) {
  StartCheck(vorel, fkTiff);
  Apply(vorel, TiffHeader(vorel.FileName, host));
}

// Needs the record already filled by a successful header check, because the line size comes from
// Width and BytesPerPixel and the way of opening from Kind.
bool OpenInFile(TVorel& vorel, const std::string& path, TMessageHost& host) {
  // Widened before multiplying so that a wide image cannot overflow 32 bits. A 1000-pixel line of
  // 6-byte pixels takes 6000 bytes.
  vorel.LineSize = static_cast<int64_t>(vorel.Width) * vorel.BytesPerPixel;
  try {
    vorel.InBuffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(vorel.LineSize));
  } catch (const std::bad_alloc&) {
    host.ShowMessage("Vorel.OpenInFile : No enough memory");
    return false;
  }
  switch (vorel.Kind) {
    case fkKro:
    case fkRaw:
      vorel.InFile = OpenBinary(path);
      if (vorel.InFile) {
        // setvbuf has to come before any other operation on the stream, hence before the seek past
        // the header. A raw file has no header and starts at byte 0.
        std::setvbuf(vorel.InFile.get(), nullptr, _IOFBF, kReadBufferSize);
        if (vorel.Kind == fkKro && std::fseek(vorel.InFile.get(), kKroHeaderSize, SEEK_SET) != 0)
          vorel.InFile.reset();
      }
      return true;
    case fkTiff: {
      std::string why;
      vorel.TiffHandle =
          OpenTiffLineReader(path, TTiffShape{vorel.Width, vorel.Height, vorel.BytesPerPixel}, why);
      if (vorel.TiffHandle) return true;
      // ReadInLine takes the presence of this buffer as the sign of an open source, so it is
      // dropped when opening fails.
      vorel.InBuffer.reset();
      if (!why.empty()) host.ShowMessage("Cannot read this TIFF: " + why);
      return false;
    }
    case fkDecoded:
      return OpenDecoded(vorel, path, host);
    default:
      return false;
  }
}

namespace {

// Reads the next LineSize bytes from wherever the stream stands; the line number plays no part. To
// start elsewhere, SeekInLine must be called first. A file that ends within a line gives a count
// below LineSize.
int64_t ReadStoredLine(TVorel& vorel) {
  std::FILE* file = vorel.InFile.get();
  // OpenInFile returns true for these kinds even when the file did not open or the header seek
  // failed, so that failure is reported here, at the first line.
  if (file == nullptr) {
    vorel.ReadFailure = "the file cannot be opened";
    return 0;
  }
  // Cleared so that the message below cannot quote an error left by an earlier call; fread need
  // not set errno itself, hence the general text as a fallback.
  errno = 0;
  const std::size_t got =
      std::fread(vorel.InBuffer.get(), 1, static_cast<std::size_t>(vorel.LineSize), file);
  // Tested before the count, so a line cut short by a read error is reported as a failure and not
  // as a short line.
  if (std::ferror(file)) {
    vorel.ReadFailure = errno != 0 ? std::strerror(errno) : "the file cannot be read";
    return 0;
  }
  if (got == 0) {
    vorel.ReadFailure = "the file ends before its image does";
    return 0;
  }
  return static_cast<int64_t>(got);
}

int64_t ReadTiffLine(TVorel& vorel, uint32_t line, uint8_t* into) {
  if (!vorel.TiffHandle) {
    vorel.ReadFailure = "the file cannot be opened";
    return 0;
  }
  // Without this, a line that fails with no message from libtiff would be explained by the error
  // of an earlier one.
  ClearLastTiffError();
  if (vorel.TiffHandle->ReadLine(line, into)) return vorel.LineSize;
  vorel.ReadFailure = TiffLineFailure();
  return 0;
}

}  // namespace

// Clears the previous reason first, so ReadFailure speaks only of this call. The line number
// matters to TIFF and decoded sources; stored files ignore it.
int64_t ReadInLine(TVorel& vorel, uint32_t line) {
  vorel.ReadFailure.clear();
  if (!vorel.InBuffer) {
    vorel.ReadFailure = "the file is not open";
    return 0;
  }
  switch (vorel.Kind) {
    case fkKro:
    case fkRaw:
      return ReadStoredLine(vorel);
    case fkTiff:
      return ReadTiffLine(vorel, line, vorel.InBuffer.get());
    case fkDecoded:
      return ReadDecodedLine(vorel, line);
    default:
      vorel.ReadFailure = "it is not an image this program reads";
      return 0;
  }
}

int64_t ReadInLine(TVorel& vorel, uint32_t line, uint8_t* into) {
  // Decodes straight into the caller's memory and saves a copy; InBuffer is only tested as the
  // sign of an open source and keeps its old contents.
  if (vorel.Kind == fkTiff && vorel.InBuffer) {
    vorel.ReadFailure.clear();
    return ReadTiffLine(vorel, line, into);
  }
  const int64_t got = ReadInLine(vorel, line);
  if (got > 0) std::memcpy(into, vorel.InBuffer.get(), static_cast<std::size_t>(vorel.LineSize));
  return got;
}

// Kind picks the format's name, and a decoded image gives its own while its decoder exists. An
// empty reason gets a general one, so the sentence is complete either way.
std::string ReadFailureText(const TVorel& vorel) {
  std::string format;
  switch (vorel.Kind) {
    case fkKro:
      format = "Kolor Raw file";
      break;
    case fkRaw:
      format = "raw file";
      break;
    case fkTiff:
      format = "TIFF";
      break;
    case fkDecoded:
      format = vorel.Decoded ? std::string(vorel.Decoded->FormatName()) : "image";
      break;
    default:
      format = "image";
  }
  return "Cannot read this " + format + ": " +
         (vorel.ReadFailure.empty() ? std::string("a line cannot be read") : vorel.ReadFailure);
}

// Can be called again on a closed record, as resetting an empty pointer does nothing. With
// InBuffer gone, later reads are refused as not open. The dimensions and Kind stay.
void CloseInFile(TVorel& vorel) {
  vorel.InFile.reset();
  vorel.TiffHandle.reset();
  CloseDecoded(vorel);
  vorel.InBuffer.reset();
}

bool SeekInLine(TVorel& vorel, uint32_t line) {
  switch (vorel.Kind) {
    case fkKro:
    case fkRaw: {
      if (!vorel.InFile) return false;
      const off_t header = vorel.Kind == fkKro ? static_cast<off_t>(kKroHeaderSize) : 0;
      return ::fseeko(vorel.InFile.get(), header + static_cast<off_t>(line) * vorel.LineSize,
                      SEEK_SET) == 0;
    }
    case fkTiff:
      return vorel.TiffHandle != nullptr;
    default:
      return false;
  }
}

TTiffHook TiffWarningHook = nullptr;
TTiffHook TiffErrorHook = nullptr;

namespace {

// Filled from libtiff's C callback, so it is a fixed buffer (no allocation there once it
// exists) kept per thread by a pthread key: a thread_local with a destructor would make the
// C library register that destructor at its first use, and end the process when it has no
// memory for it.
struct TTiffErrorText {
  char Text[640] = "";
};

// The holder is built on the first call, and one holder serves the whole process while each thread
// has its own text in it.
TThreadOwned<TTiffErrorText>& LastTiffError() {
  static TThreadOwned<TTiffErrorText> owned;
  return owned;
}

// Formats twice: once to measure and once to fill a string of exactly that length. The measuring
// pass uses a copy because a va_list cannot be used again after vsnprintf has consumed it. An
// empty or failed format still reaches the hook, with empty text.
void Forward(TTiffHook hook, const char* module, const char* format, va_list args) {
  if (hook == nullptr) return;
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  hook(module ? module : "", text);
}

// libtiff calls these from C frames, which an exception must never cross: a message that
// cannot be kept or passed on for want of memory is dropped.
void WarningHandler(const char* module, const char* format, va_list args) noexcept {
  try {
    Forward(TiffWarningHook, module, format, args);
  } catch (...) {
  }
}

// Keeps the message before forwarding it, so an exception from the hook cannot lose it. Longer
// messages are cut to fit the fixed buffers, and the module name is put in front when there is
// one.
void ErrorHandler(const char* module, const char* format, va_list args) noexcept {
  try {
    char text[512];
    va_list copy;
    // The original args must stay unused here because Forward formats from them afterwards.
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    char* kept = LastTiffError().Get().Text;
    const std::size_t size = sizeof(TTiffErrorText::Text);
    if (module != nullptr && *module != '\0')
      std::snprintf(kept, size, "%s: %s", module, text);
    else
      std::snprintf(kept, size, "%s", text);
    Forward(TiffErrorHook, module, format, args);
  } catch (...) {
  }
}

}  // namespace

// libtiff holds these handlers for the whole process, not per thread. Until this has run, no error
// text is kept and TiffLineFailure can give only its general wording.
void InstallTiffHandlers() {
  TIFFSetWarningHandler(WarningHandler);
  TIFFSetErrorHandler(ErrorHandler);
}

// Must be called on the thread that read the line, since the text is kept per thread. A thread
// with no record and one with a cleared text get the same general wording.
std::string TiffLineFailure() {
  const TTiffErrorText* last = LastTiffError().Find();
  return last == nullptr || last->Text[0] == '\0'
             ? std::string("libtiff cannot decode its pixels")
             : "libtiff cannot decode its pixels (" + std::string(last->Text) + ")";
}

void ClearLastTiffError() {
  // Emptying the first character is enough, as TiffLineFailure takes that for no error; a thread
  // with no record needs nothing cleared.
  if (TTiffErrorText* last = LastTiffError().Find()) last->Text[0] = '\0';
}

}  // namespace ardentile
