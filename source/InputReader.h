#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/MessageHost.h"
#include "source/VorelManager.h"

namespace ardentile {

// What a caller accepts. The window keeps the defaults: its three kinds chosen by extension,
// 8 bits a sample only. The command line sets AnyFormat: every reader of the list, chosen by
// the file's content, with 16-bit, grey, palette, alpha and colour-managed images turned
// into 8-bit sRGB lines.
struct TInputPolicy {
  bool AnyFormat = false;
  // Leave an RGB image's embedded profile unapplied and hand it on (TVorel::IccProfile) for
  // the tiles to carry. Grey and CMYK images are converted all the same: tiles are RGB.
  bool KeepColours = false;
  // The page of a multi-page file to read, 1 for the first.
  uint32_t Page = 1;
  // The channels of a multi-channel image shown as red, green and blue (or grey, for one),
  // counted from 1; empty for the first three.
  std::vector<uint32_t> Channels;
};

// How a job opens an accepted image for its lines.
struct TOpenOptions {
  // 8-bit RGBA lines; else RGB, the transparent parts laid over Background.
  bool KeepAlpha = false;
  std::array<uint8_t, 3> Background{255, 255, 255};
  // The threads the decoder may keep busy, the job's own count: 1 decodes on the caller's
  // thread alone; 0 when the caller does not say, one per core.
  unsigned Threads = 0;
};

// An accepted image of a kind whose lines must be decoded or converted before the job sees
// them. The header check leaves it in TVorel::Decoded; OpenInFile opens it.
class TDecodedImage {
 public:
  virtual ~TDecodedImage() = default;
  // The name of the format in messages ("PNG").
  virtual std::string_view FormatName() const = 0;
  // Whether the image has real transparency.
  virtual bool HasAlpha() const = 0;
  // Bits a sample as the file holds them, whatever the lines are narrowed to.
  virtual int StoredBits() const { return 8; }
  // Ready to deliver lines as `options` say. False with the reason when the file cannot be
  // read.
  virtual bool Open(const std::string& path, const TOpenOptions& options, std::string& why) = 0;
  // Fills one line; lines come in order from 0. False with the reason when it cannot be had.
  virtual bool ReadLine(uint32_t line, uint8_t* dst, std::string& why) = 0;
  virtual void Close() = 0;
  // What the file tells of itself beyond its pixels (a slide's vendor, scale and objective),
  // as names and values, for the job to write beside the descriptor; empty for most kinds.
  virtual std::vector<std::pair<std::string, std::string>> Properties() const { return {}; }

  // Where the warnings of the decoding go (data skipped as damaged); set before Open.
  TMessageHost* Warnings = nullptr;
};

// One input format: how to recognise its files and check their header.
class TInputReader {
 public:
  virtual ~TInputReader() = default;
  // The name the command line's messages give the format.
  virtual std::string_view Name() const = 0;
  // Whether the first bytes of a file are this format's signature.
  virtual bool Recognises(std::span<const uint8_t> head) const = 0;
  // For a format that lives inside another's (a whole slide in a TIFF): whether the file,
  // looked at as a whole, is of this format. Asked of every reader before any signature is.
  virtual bool ClaimsFirst(const std::string& /*path*/) const { return false; }
  // The file-name extensions of the format, upper case with their point.
  virtual std::vector<std::string_view> Extensions() const = 0;
  // For a format without a signature: its extension decides before any content is looked at.
  virtual bool ExtensionDecides() const { return false; }
  // The record's kind while this reader checks a file; an accepted header may name another.
  virtual TInFileKind Kind() const = 0;
  // The file's header, as the specified checks read it; empty when the file is refused, and
  // the user was told why. Lines of converted kinds go through the header's Decoded.
  virtual std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                                 TRawInfoProvider& rawInfo,
                                                 const TInputPolicy& policy) const = 0;
};

// The readers, in the order they are asked.
const std::vector<const TInputReader*>& InputReaders();

// The names of the formats the command line reads, for its messages.
std::string ReadableFormats();

// Chooses the reader by extension (for formats without a signature) or by content and runs
// its header check; a file no reader knows is refused with a message naming the formats.
void ReadAnyHeader(TVorel& vorel, TMessageHost& host, TRawInfoProvider& rawInfo,
                   const TInputPolicy& policy);

// The dispatch of OpenInFile, ReadInLine and CloseInFile for the kind fkDecoded.
bool OpenDecoded(TVorel& vorel, const std::string& path, TMessageHost& host);
int64_t ReadDecodedLine(TVorel& vorel, uint32_t line);
void CloseDecoded(TVorel& vorel);

// Makes the record hold the accepted image of `header`.
void ApplyHeader(TVorel& vorel, TImageHeader header);

}  // namespace ardentile
