#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ardentile {

class TDecodedImage;

// fkDecoded: an image whose lines a reader of the command line's list decodes or converts.
enum TInFileKind : uint8_t { fkNone = 0, fkKro = 1, fkRaw = 2, fkTiff = 3, fkDecoded = 4 };

// What a reader learned from a file's header: all that the header check puts in the record.
struct TImageHeader {
  int64_t FileSize = 0;
  TInFileKind Kind = fkNone;
  // As the picture is seen, once its orientation is applied.
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitsPerSample = 0;
  uint8_t Channels = 0;
  uint8_t BytesPerPixel = 0;
  // The embedded profile, left unapplied for the tiles to carry (KeepColours).
  std::vector<uint8_t> IccProfile;
  // The decoder of a converted kind (fkDecoded).
  std::unique_ptr<TDecodedImage> Decoded;

  TImageHeader();
  ~TImageHeader();
  TImageHeader(TImageHeader&&) noexcept;
  TImageHeader& operator=(TImageHeader&&) noexcept;
};

}  // namespace ardentile
