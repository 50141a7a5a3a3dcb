// WebP through libwebp: lossy and lossless, with alpha, its ICC profile and the orientation of
// its EXIF (or XMP) chunk, the chunks found by libwebpdemux. libwebp decodes a picture whole,
// so the decoded picture is held (3 bytes a pixel, 4 with alpha: at most 1 GiB, since WebP
// stops at 16383 pixels a side) with the file's bytes, within kWholeImageCapBytes. Of an
// animation, its first frame, on its canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "source/DecodedImage.h"
#include "source/InputReader.h"
#include "source/Orientation.h"
#include "source/VorelUtils.h"
#include "source/XmpOrientation.h"

namespace ardentile {

namespace {

// The largest side of a WebP picture, and so of a frame.
constexpr uint32_t kMostSide = 16383;

struct TDemuxFree {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// The whole file, which libwebp reads from memory; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  const int64_t size = GetFileSize64(path);
  if (!file || size < 0) {
    why = "the file cannot be opened";
    return false;
  }
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    why = "not enough memory to read the file (" + MiBText(static_cast<uint64_t>(size)) + ")";
    return false;
  }
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    why = "the file cannot be read";
    return false;
  }
  return true;
}

// The file's bytes and libwebpdemux's view of its chunks.
struct TWebpFile {
  std::vector<uint8_t> Bytes;
  std::unique_ptr<WebPDemuxer, TDemuxFree> Demuxer;

  bool Open(const std::string& path, std::string& why) {
    if (!ReadWholeFile(path, Bytes, why)) return false;
    const WebPData data{Bytes.data(), Bytes.size()};
    Demuxer.reset(WebPDemux(&data));
    if (!Demuxer) {
      why = "its chunks cannot be read";
      return false;
    }
    return true;
  }
  uint32_t Get(WebPFormatFeature feature) const { return WebPDemuxGetI(Demuxer.get(), feature); }
  // The first chunk of that name; empty when there is none.
  std::span<const uint8_t> Chunk(const char name[4]) const {
    WebPChunkIterator chunk{};
    if (!WebPDemuxGetChunk(Demuxer.get(), name, 1, &chunk)) return {};
    const std::span<const uint8_t> bytes(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return bytes;
  }
};

std::string DecodeReason(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "not enough memory to decode it";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file ends before its image does";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "it uses a feature libwebp does not decode";
    default:
      return "its image data is damaged";
  }
}

// The first frame's place on the canvas: the whole canvas for a still picture.
struct TFrameBox {
  uint32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

class TWebpImage final : public TConvertedImage {
 public:
  std::string_view FormatName() const override { return "WebP"; }

  TFrameBox Frame;

  // What decoding holds at its largest: the file and the decoded first frame.
  uint64_t DecodingBytes(uint64_t fileSize) const {
    return fileSize + uint64_t{Frame.Width} * Frame.Height * Format.Samples;
  }

 protected:
  bool OpenLines(const std::string& path, std::string& why) override {
    TWebpFile file;
    if (!file.Open(path, why)) return false;
    if (file.Get(WEBP_FF_CANVAS_WIDTH) != Width || file.Get(WEBP_FF_CANVAS_HEIGHT) != Height) {
      why = "the file has changed since it was chosen";
      return false;
    }
    return DecodeFirstFrame(file, why);
  }

  // An animation's first frame lies on a transparent canvas (libwebp's own animation
  // decoder lays it so, the background colour being only a hint): outside the frame, the
  // line is transparent, and the canvas is never held.
  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override {
    if (!frame_ || line >= Height) {
      why = "the line cannot be had";
      return false;
    }
    const uint32_t pixel = Format.Samples;
    if (Frame.Width != Width) std::memset(samples, 0, std::size_t{Width} * pixel);
    if (line >= Frame.Top && line - Frame.Top < Frame.Height) {
      const std::size_t row = std::size_t{Frame.Width} * pixel;
      std::memcpy(samples + std::size_t{Frame.Left} * pixel,
                  frame_.get() + row * (line - Frame.Top), row);
    } else if (Frame.Width == Width) {
      std::memset(samples, 0, std::size_t{Width} * pixel);
    }
    return true;
  }

  void CloseLines() override { frame_.reset(); }

 private:
  bool DecodeFirstFrame(const TWebpFile& file, std::string& why) {
    WebPIterator frame{};
    if (!WebPDemuxGetFrame(file.Demuxer.get(), 1, &frame)) {
      why = "it holds no image";
      return false;
    }
    const bool fits = static_cast<uint32_t>(frame.x_offset) == Frame.Left &&
                      static_cast<uint32_t>(frame.y_offset) == Frame.Top &&
                      static_cast<uint32_t>(frame.width) == Frame.Width &&
                      static_cast<uint32_t>(frame.height) == Frame.Height;
    const std::size_t row = std::size_t{Frame.Width} * Format.Samples;
    try {
      // Left unfilled: libwebp writes the rows as it decodes them, so a file cut short takes
      // the memory of what it held, whatever its header claims.
      frame_ = std::make_unique_for_overwrite<uint8_t[]>(row * Frame.Height);
    } catch (const std::bad_alloc&) {
      WebPDemuxReleaseIterator(&frame);
      why = "not enough memory to decode the image (" + MiBText(uint64_t{row} * Frame.Height) + ")";
      return false;
    }
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = Format.Samples == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = frame_.get();
    config.output.u.RGBA.stride = static_cast<int>(row);
    config.output.u.RGBA.size = row * Frame.Height;
    config.options.use_threads = DecoderThreads() > 1 ? 1 : 0;
    const VP8StatusCode status =
        fits ? WebPDecode(frame.fragment.bytes, frame.fragment.size, &config) : VP8_STATUS_OK;
    WebPDemuxReleaseIterator(&frame);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK || !fits) {
      frame_.reset();
      why = !fits ? "the file has changed since it was chosen" : DecodeReason(status);
      return false;
    }
    return true;
  }

  std::unique_ptr<uint8_t[]> frame_;
};

// How the picture stands: the orientation of its EXIF chunk, else of its XMP chunk. A
// damaged EXIF block costs the metadata, not the picture: the user is told.
TOrientation ChunkOrientation(const TWebpFile& file, TMessageHost& host) {
  TOrientation orientation;
  const std::span<const uint8_t> exif = file.Chunk("EXIF");
  if (!exif.empty()) {
    bool damaged = false;
    orientation = ExifOrientation(exif, damaged);
    if (damaged)
      host.ShowWarning(std::string("its EXIF metadata is damaged: ") +
                       (orientation.Given() ? "only its orientation is used"
                                            : "it is ignored, the picture is shown as stored"));
  }
  if (!orientation.Given()) {
    const std::span<const uint8_t> xmp = file.Chunk("XMP ");
    if (!xmp.empty()) orientation = XmpOrientation(xmp);
  }
  return orientation;
}

class TWebpReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "WebP"; }
  bool Recognises(std::span<const uint8_t> head) const override {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
  }
  std::vector<std::string_view> Extensions() const override { return {".WEBP"}; }

  TInFileKind Kind() const override { return fkDecoded; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider&,
                                         const TInputPolicy& policy) const override {
    const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
      host.ShowMessage("Cannot read this WebP: " + why);
      return std::nullopt;
    };
    TWebpFile file;
    std::string why;
    if (!file.Open(path, why)) return refuse(why);
    auto image = std::make_unique<TWebpImage>();
    image->Width = file.Get(WEBP_FF_CANVAS_WIDTH);
    image->Height = file.Get(WEBP_FF_CANVAS_HEIGHT);
    const uint32_t flags = file.Get(WEBP_FF_FORMAT_FLAGS);
    const uint32_t frames = file.Get(WEBP_FF_FRAME_COUNT);
    if (image->Width == 0 || image->Height == 0 || frames == 0) return refuse("it holds no image");
    // An animation's canvas may claim more than any frame can fill: only the first is shown.
    if (image->Width > kMostSide || image->Height > kMostSide)
      return refuse("its canvas of " + std::to_string(image->Width) + " × " +
                    std::to_string(image->Height) + " is larger than a WebP frame can be (" +
                    std::to_string(kMostSide) + " pixels a side)");
    const bool animated = (flags & ANIMATION_FLAG) != 0;
    WebPIterator first{};
    if (!WebPDemuxGetFrame(file.Demuxer.get(), 1, &first)) return refuse("it holds no image");
    image->Frame = {static_cast<uint32_t>(first.x_offset), static_cast<uint32_t>(first.y_offset),
                    static_cast<uint32_t>(first.width), static_cast<uint32_t>(first.height)};
    const bool alpha = (flags & ALPHA_FLAG) != 0 || first.has_alpha;
    WebPDemuxReleaseIterator(&first);
    const TFrameBox& box = image->Frame;
    // libwebpdemux keeps each frame within the canvas.
    if (box.Width == 0 || box.Height == 0 || box.Left + box.Width > image->Width ||
        box.Top + box.Height > image->Height)
      return refuse("its first frame does not lie within its canvas");
    TLineFormat& format = image->Format;
    const bool covers = box.Width == image->Width && box.Height == image->Height;
    format.Samples = alpha || !covers ? 4 : 3;
    format.AlphaIndex = static_cast<int8_t>(format.Samples == 4 ? 3 : -1);
    image->Orientation = ChunkOrientation(file, host);
    const uint64_t bytes = image->DecodingBytes(file.Bytes.size()) + image->TurnedBytes();
    if (bytes > kWholeImageCapBytes)
      return refuse("it must be decoded whole" +
                    std::string(image->TurnedBytes() > 0 ? " and turned by its orientation" : "") +
                    ", which would take " + MiBText(bytes) + " of memory, more than the " +
                    MiBText(kWholeImageCapBytes) + " allowed");
    if (animated && frames > 1)
      host.ShowWarning("it is an animation of " + std::to_string(frames) +
                       " frames: only the first is read");
    std::vector<uint8_t> keep;
    if (!SettleColour(file.Chunk("ICCP"), TColourModel::Rgb, policy, keep, image->Profile, why))
      return refuse(why);
    return DecodedHeader(path, std::move(image), std::move(keep));
  }
};

}  // namespace

const TInputReader& WebpInputReader() {
  static const TWebpReader reader;
  return reader;
}

}  // namespace ardentile
