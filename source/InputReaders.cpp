/*
 * Finds the reader for a file of any format, moves what its header check learned into the TVorel
 * record, and later serves the lines of images that need decoding. ReadAnyHeader clears the
 * record, lets Choose pick a reader from the path and first bytes, and passes an accepted header
 * to ApplyHeader, which marks the record valid. OpenDecoded then prepares InBuffer and the decoder
 * held in Decoded, and ReadDecodedLine fills that buffer one line at a time. Opening failures go
 * to the message host, a failed line to ReadFailure.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "base/Failure.h"
#include "source/InputReader.h"
#include "source/VorelUtils.h"

namespace ardentile {

// Each reader lives in a file of its own.
const TInputReader& TiffInputReader();
const TInputReader& PngInputReader();
const TInputReader& JpegInputReader();
const TInputReader& Jp2InputReader();
const TInputReader& WebpInputReader();
const TInputReader& HeifInputReader();
const TInputReader& SlideInputReader();
const TInputReader& KroInputReader();
const TInputReader& RawInputReader();

const std::vector<const TInputReader*>& InputReaders() {
  // Built on the first call, so it does not depend on the order in which static objects of
  // different files are initialised.
  static const std::vector<const TInputReader*> readers{
      &TiffInputReader(),  &PngInputReader(),  &JpegInputReader(),
      &Jp2InputReader(),   &WebpInputReader(), &HeifInputReader(),
      &SlideInputReader(), &KroInputReader(),  &RawInputReader()};
  return readers;
}

std::string ReadableFormats() {
  std::string text;
  const auto& readers = InputReaders();
  for (std::size_t i = 0; i < readers.size(); ++i) {
    // Three names A, B, C give "A, B and C": the last one, where i + 1 equals the size, gets the "
    // and ".
    if (i > 0) text += i + 1 == readers.size() ? " and " : ", ";
    text += readers[i]->Name();
  }
  return text;
}

namespace {

// Must cover the longest signature a reader compares; JPEG 2000's takes 12 bytes.
constexpr std::size_t kHeadBytes = 16;

std::string UpperExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return extension;
}

bool Names(const TInputReader& reader, const std::string& extension) {
  const auto names = reader.Extensions();
  return std::find(names.begin(), names.end(), extension) != names.end();
}

// The content decides which reader reads a file, whatever its name says. A file that no
// reader recognises goes to the reader its extension names, whose own reason ("KRO Header
// error") says more of a damaged or cut file than that it is none of them.
const TInputReader* Choose(const std::string& path, std::span<const uint8_t> head) {
  const std::string extension = UpperExtension(path);
  for (const TInputReader* reader : InputReaders())
    if (reader->ExtensionDecides() && Names(*reader, extension)) return reader;
  // Each test gets a full pass over the list, so a slide reader listed after TIFF can still claim
  // its file before the TIFF signature is tried.
  for (const TInputReader* reader : InputReaders())
    if (reader->ClaimsFirst(path)) return reader;
  for (const TInputReader* reader : InputReaders())
    if (reader->Recognises(head)) return reader;
  for (const TInputReader* reader : InputReaders())
    if (Names(*reader, extension)) return reader;
  return nullptr;
}

}  // namespace

void ReadAnyHeader(TVorel& vorel, TMessageHost& host, TRawInfoProvider& rawInfo,
                   const TInputPolicy& policy) {
  // Cleared first, so that each early return leaves the record refused and without the previous
  // image's decoder or profile. Width and Height keep their old values until ApplyHeader, so they
  // mean nothing while Valid is false.
  vorel.Valid = false;
  vorel.Decoded.reset();
  vorel.IccProfile.clear();
  vorel.HasAlpha = false;
  vorel.Kind = fkNone;
  vorel.FileSize = GetFileSize64(vorel.FileName);
  std::array<uint8_t, kHeadBytes> head{};
  std::size_t got = 0;
  std::FILE* file = std::fopen(vorel.FileName.c_str(), "rb");
  if (file == nullptr) {
    host.ShowMessage(FailureText(
        {.Action = "Cannot open file", .Path = vorel.FileName, .Reason = std::strerror(errno)}));
    return;
  }
  got = std::fread(head.data(), 1, head.size(), file);
  std::fclose(file);
  // Only the bytes really read are passed on: the zeros that pad a shorter file must not count as
  // content.
  const TInputReader* reader = Choose(vorel.FileName, std::span(head.data(), got));
  if (reader == nullptr) {
    host.ShowMessage("Not an image this program reads: it reads " + ReadableFormats() + " files");
    return;
  }
  vorel.Kind = reader->Kind();
  if (auto header = reader->ReadHeader(vorel.FileName, host, rawInfo, policy))
    ApplyHeader(vorel, std::move(*header));
}

// Defined here, where TDecodedImage is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
TImageHeader::TImageHeader() = default;
TImageHeader::~TImageHeader() = default;
TImageHeader::TImageHeader(TImageHeader&&) noexcept = default;
TImageHeader& TImageHeader::operator=(TImageHeader&&) noexcept = default;

void ApplyHeader(TVorel& vorel, TImageHeader header) {
  vorel.FileSize = header.FileSize;
  vorel.Kind = header.Kind;
  vorel.Width = header.Width;
  vorel.Height = header.Height;
  vorel.BitsPerSample = header.BitsPerSample;
  vorel.Channels = header.Channels;
  vorel.BytesPerPixel = header.BytesPerPixel;
  vorel.IccProfile = std::move(header.IccProfile);
  vorel.Decoded = std::move(header.Decoded);
  vorel.Valid = true;
}

bool OpenDecoded(TVorel& vorel, const std::string& path, TMessageHost& host) {
  if (!vorel.Decoded) return false;
  vorel.HasAlpha = vorel.KeepAlpha && vorel.Decoded->HasAlpha();
  vorel.Channels = vorel.BytesPerPixel = vorel.HasAlpha ? 4 : 3;
  const int64_t lineSize = static_cast<int64_t>(vorel.Width) * vorel.BytesPerPixel;
  if (lineSize != vorel.LineSize || !vorel.InBuffer) {
    vorel.LineSize = lineSize;
    try {
      vorel.InBuffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(lineSize));
    } catch (const std::bad_alloc&) {
      host.ShowMessage("Vorel.OpenInFile : No enough memory");
      return false;
    }
  }
  std::string why;
  // The decoder keeps this pointer and may warn while reading lines too, so the host must outlive
  // the reading.
  vorel.Decoded->Warnings = &host;
  const TOpenOptions options{
      .KeepAlpha = vorel.HasAlpha, .Background = vorel.Background, .Threads = vorel.Threads};
  if (vorel.Decoded->Open(path, options, why)) return true;
  // Without a buffer, ReadDecodedLine refuses lines after a failed opening.
  vorel.InBuffer.reset();
  host.ShowMessage("Cannot read this " + std::string(vorel.Decoded->FormatName()) + ": " +
                   (why.empty() ? std::string("it cannot be opened") : why));
  return false;
}

// Returns the bytes of the line now in InBuffer, or 0 with the reason in ReadFailure.
int64_t ReadDecodedLine(TVorel& vorel, uint32_t line) {
  if (!vorel.Decoded || !vorel.InBuffer || line >= vorel.Height) {
    vorel.ReadFailure = "the line lies outside the image";
    return 0;
  }
  std::string why;
  if (vorel.Decoded->ReadLine(line, vorel.InBuffer.get(), why)) return vorel.LineSize;
  vorel.ReadFailure = why.empty() ? std::string("a line cannot be decoded") : why;
  return 0;
}

// Decoded stays in the record, so OpenDecoded can open the image again.
void CloseDecoded(TVorel& vorel) {
  if (vorel.Decoded) vorel.Decoded->Close();
}

}  // namespace ardentile
