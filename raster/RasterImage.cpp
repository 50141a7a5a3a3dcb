/*
 * Creates, loads and pastes 24-bit pictures held in memory. Both loaders check that the bytes
 * start as a JPEG does, then DecodeRaster decodes them and takes over the decoder's pixel buffer.
 * False means the input did not qualify or left nothing to do, while a failure during the work
 * itself is thrown as a TFailure built by RasterFailure. Pasting relies on IsValidRaster, so an
 * image's sizes, format and buffer must change together.
 */
#include "raster/RasterImage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>

#include "raster/JpegCodec.h"

namespace ardentile {
namespace {

constexpr int kBytesPerPixel = 3;
constexpr const char* kJpegFormatName = "Joint Photographic Experts Group Image";

// Computed in 64 bits so that callers can compare with INT32_MAX: 40000 x 40000 pixels need
// 4800000000 bytes.
int64_t BufferSize(int64_t width, int64_t height) {
  return width * height * kBytesPerPixel;
}

// The decoder is chosen by content: a JPEG file has at least 10 bytes and starts with FF D8.
// Reads the whole file when it qualifies; returns false otherwise.
bool ReadJpegFile(const std::string& path, std::vector<uint8_t>& content) {
  constexpr std::streamoff kHead = 10;
  std::ifstream in(path, std::ios::binary);
  content.resize(kHead);
  char* head = reinterpret_cast<char*>(content.data());
  // A missing file and one shorter than 10 bytes both fail this read and so do not qualify.
  if (!in.read(head, kHead) || content[0] != 0xFF || content[1] != 0xD8) return false;
  const std::streamoff size = in.seekg(0, std::ios::end).tellg();
  // The first 10 bytes are in the buffer already and survive the resize, so reading resumes after
  // them.
  if (size < kHead || !in.seekg(kHead)) return false;
  content.resize(static_cast<std::size_t>(size));
  // A file that shrank since its size was taken is read as far as it goes.
  in.read(reinterpret_cast<char*>(content.data()) + kHead, size - kHead);
  // gcount covers the last read alone: if it got 60 bytes, 70 are kept.
  content.resize(static_cast<std::size_t>(kHead + in.gcount()));
  return true;
}

}  // namespace

// The text may belong to the error, so use it while the exception is still alive.
const char* ExceptionReason(const std::exception& error) {
  // Its own text, "std::bad_alloc", tells the user nothing.
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
    return "Not enough memory for the picture";
  return error.what();
}

bool IsValidRaster(const RasterImage& image) {
  return image.Format == TPixelFormat::BGR24 && image.Width > 0 && image.Height > 0 &&
         image.Size == BufferSize(image.Width, image.Height) &&
         image.Bits.size() == static_cast<std::size_t>(image.Size);
}

bool CreateRaster(int32_t width, int32_t height, RasterImage& image) {
  // Emptied first, so a false result or an exception leaves no old picture behind.
  ReleaseRaster(image);
  if (width <= 0 || height <= 0) return false;
  const int64_t size = BufferSize(width, height);
  try {
    // Size is 32 bits wide, so a larger picture is reported just as a failed allocation is.
    if (size > INT32_MAX) throw std::bad_alloc();
    image.Bits.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc& error) {
    throw RasterFailure(
        "Error while creating image data with params: Width=" + std::to_string(width) +
            " Height=" + std::to_string(height) + " Format=BGR24",
        "", ExceptionReason(error));
  }
  image.Width = width;
  image.Height = height;
  image.Format = TPixelFormat::BGR24;
  image.Size = static_cast<int32_t>(size);
  return true;
}

void ReleaseRaster(RasterImage& image) {
  image = RasterImage{};
}

bool LoadRaster(const std::string& path, RasterImage& image) {
  std::vector<uint8_t> content;
  if (!ReadJpegFile(path, content)) return false;
  return DecodeRaster(content, path, image);
}

bool LoadRasterBytes(const std::vector<uint8_t>& content, const std::string& path,
                     RasterImage& image) {
  if (content.size() < 10 || content[0] != 0xFF || content[1] != 0xD8) return false;
  return DecodeRaster(content, path, image);
}

bool DecodeRaster(const std::vector<uint8_t>& content, const std::string& path,
                  RasterImage& image) {
  ReleaseRaster(image);
  try {
    TJpegPicture picture = DecodeJpeg(content.data(), content.size());
    // Thrown inside the try, so the handler below rewraps it with the file's path.
    if (BufferSize(picture.Width, picture.Height) > INT32_MAX) {
      throw TFailure({.Action = "Cannot decode JPEG", .Reason = "The picture is too large."});
    }
    image.Width = picture.Width;
    image.Height = picture.Height;
    image.Format = TPixelFormat::BGR24;
    image.Size = static_cast<int32_t>(picture.Pixels.size());
    image.Bits = std::move(picture.Pixels);
  } catch (const std::exception& error) {
    ReleaseRaster(image);
    throw RasterFailure("Error while loading images from file", path, ExceptionReason(error));
  }
  return true;
}

// Returns false, with the destination untouched, when either image is invalid or clipping leaves
// nothing to copy.
bool PasteRaster(const RasterImage& source, int32_t x, int32_t y, int32_t width, int32_t height,
                 RasterImage& destination, int32_t dstX, int32_t dstY) {
  if (!IsValidRaster(source) || !IsValidRaster(destination)) return false;
  // Clip one axis in 64 bits: a part cut away on one side moves the start on the other.
  auto clip = [](int64_t& start, int64_t& length, int64_t& target, int64_t sourceSize,
                 int64_t targetSize) {
    // Start -2, length 10 and target 5 become start 0, length 8 and target 7.
    if (start < 0) {
      length += start;
      target -= start;
      start = 0;
    }
    length = std::min(length, sourceSize - start);
    // The start moves forward by as much as the length shrinks, so the end within the source stays
    // where it was.
    if (target < 0) {
      length += target;
      start -= target;
      target = 0;
    }
    length = std::min(length, targetSize - target);
  };
  int64_t sx = x, sy = y, w = width, h = height, dx = dstX, dy = dstY;
  clip(sx, w, dx, source.Width, destination.Width);
  clip(sy, h, dy, source.Height, destination.Height);
  if (w <= 0 || h <= 0) return false;
  // Both images are valid, so both hold 24-bit pixels: no format conversion is ever needed.
  const std::size_t rowBytes = static_cast<std::size_t>(w) * kBytesPerPixel;
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* from = source.Bits.data() + ((sy + row) * source.Width + sx) * kBytesPerPixel;
    uint8_t* to = destination.Bits.data() + ((dy + row) * destination.Width + dx) * kBytesPerPixel;
    // memcpy needs separate memory, so an image must not be pasted onto an overlapping part of
    // itself.
    std::memcpy(to, from, rowBytes);
  }
  return true;
}

TFailure RasterFailure(std::string action, std::string path, const char* reason, int error) {
  const bool chained = reason != nullptr && *reason != '\0';
  // The path is copied, not moved, because Note tests it afterwards and the initialisers run in
  // order. A null or empty reason leaves Reason empty.
  return TFailure({.Action = std::move(action),
                   .Path = path,
                   .Note = path.empty() ? "" : std::string("file format: ") + kJpegFormatName,
                   .Reason = chained ? std::string("Exception Message: ") + reason : "",
                   .Error = error});
}

void ThrowSavingError(const std::string& path, const char* reason, int error) {
  throw RasterFailure("Error while saving images to file", path, reason, error);
}

}  // namespace ardentile
