#include "raster/JpegCodec.h"

#include <algorithm>
#include <new>
#include <utility>

#include "raster/JpegErrors.h"

// clang-format off
#include <jerror.h>
// clang-format on

namespace ardentile {
namespace {

constexpr int kDefaultQuality = 90;

int ValidQuality(int quality) {
  return quality < 1 || quality > 100 ? kDefaultQuality : quality;
}

int BytesPerPixel(TJpegPixelOrder order) {
  return order == TJpegPixelOrder::RGBX ? 4 : 3;
}

J_COLOR_SPACE InputSpace(TJpegPixelOrder order) {
  switch (order) {
    case TJpegPixelOrder::RGB:
      return JCS_RGB;
    case TJpegPixelOrder::BGR:
      return JCS_EXT_BGR;
    case TJpegPixelOrder::RGBX:
      break;
  }
  return JCS_EXT_RGBX;
}

// The compressed bytes grow in a vector of ours rather than in libjpeg's memory destination:
// when that one cannot grow it has already freed the buffer its caller holds, and nothing
// tells the caller so. Growing the vector fails as libjpeg's own allocations do, so every
// failure of the encoder takes one way back.
struct TVectorDestination {
  jpeg_destination_mgr Manager;  // first member: libjpeg hands back a pointer to it
  std::vector<uint8_t> Bytes;
};

constexpr std::size_t kFirstDestinationBytes = 16384;

// Points libjpeg past the first `used` bytes of the vector, made `size` bytes long; false
// when there is not memory for it.
bool GiveRoom(TVectorDestination* destination, std::size_t used, std::size_t size) {
  try {
    destination->Bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  destination->Manager.next_output_byte = destination->Bytes.data() + used;
  destination->Manager.free_in_buffer = size - used;
  return true;
}

void StartDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<TVectorDestination*>(info->dest);
  if (!GiveRoom(destination, 0, kFirstDestinationBytes)) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

boolean GrowDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<TVectorDestination*>(info->dest);
  const std::size_t used = destination->Bytes.size();
  if (!GiveRoom(destination, used, used * 2)) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
  return TRUE;
}

void EndDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<TVectorDestination*>(info->dest);
  destination->Bytes.resize(destination->Bytes.size() - destination->Manager.free_in_buffer);
}

// The structs are zeroed before creation, so destroying them is safe whether or not
// libjpeg got as far as creating them. A warning is fatal both ways: libjpeg only warns about
// damaged or truncated data and fills the missing part with grey, and a tile read back or
// written that way would be silently wrong.
struct TCompressSession {
  TJpegErrors Errors{};
  jpeg_compress_struct Info{};
  TVectorDestination Destination{};
  TCompressSession() {
    Info.err = InstallJpegErrors(Errors, TJpegWarnings::Fatal);
    Destination.Manager.init_destination = StartDestination;
    Destination.Manager.empty_output_buffer = GrowDestination;
    Destination.Manager.term_destination = EndDestination;
  }
  ~TCompressSession() { jpeg_destroy_compress(&Info); }
  TCompressSession(const TCompressSession&) = delete;
  TCompressSession& operator=(const TCompressSession&) = delete;
};

struct TDecompressSession {
  TJpegErrors Errors{};
  jpeg_decompress_struct Info{};
  TDecompressSession() { Info.err = InstallJpegErrors(Errors, TJpegWarnings::Fatal); }
  ~TDecompressSession() { jpeg_destroy_decompress(&Info); }
  TDecompressSession(const TDecompressSession&) = delete;
  TDecompressSession& operator=(const TDecompressSession&) = delete;
};

[[noreturn]] void CannotEncode(const char* reason) {
  throw TFailure({.Action = "Cannot encode JPEG", .Reason = reason});
}

[[noreturn]] void CannotDecode(const char* reason) {
  throw TFailure({.Action = "Cannot decode JPEG", .Reason = reason});
}

// The functions below hold setjmp: they keep only plain values alive, so the longjmp from
// the error manager skips no destructor, and they read nothing after it but their arguments.

bool Compress(TCompressSession* c, const TTilePixels* pixels, J_COLOR_SPACE space, int quality,
              const TTileEncoding* encoding) {
  if (setjmp(c->Errors.Jump)) return false;
  jpeg_compress_struct* info = &c->Info;
  jpeg_create_compress(info);
  info->dest = &c->Destination.Manager;
  info->image_width = pixels->Width;
  info->image_height = pixels->Height;
  info->input_components = pixels->Channels;
  info->in_color_space = space;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  if (encoding->FullChroma) {
    info->comp_info[0].h_samp_factor = 1;
    info->comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(info, TRUE);
  if (!encoding->Icc.empty())
    jpeg_write_icc_profile(info, encoding->Icc.data(),
                           static_cast<unsigned int>(encoding->Icc.size()));
  while (info->next_scanline < info->image_height) {
    // libjpeg's row type is not const, but the compressor only reads the rows.
    JSAMPROW row = const_cast<JSAMPROW>(pixels->Data + info->next_scanline * pixels->Stride);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

// Reads the header and works out the output size, allocating nothing for the picture yet.
bool ReadHeader(jpeg_decompress_struct* info, TJpegErrors* errors, const uint8_t* data,
                std::size_t size, J_COLOR_SPACE space) {
  if (setjmp(errors->Jump)) return false;
  jpeg_create_decompress(info);
  // libjpeg's own buffers (for a progressive file, the coefficients of the whole picture)
  // stay within the cap too: asked for more, it fails for want of a backing store.
  info->mem->max_memory_to_use = static_cast<long>(kMaxJpegPictureBytes);
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  info->out_color_space = space;
  jpeg_calc_output_dimensions(info);
  return true;
}

bool StartDecompress(jpeg_decompress_struct* info, TJpegErrors* errors) {
  if (setjmp(errors->Jump)) return false;
  jpeg_start_decompress(info);
  return true;
}

bool FinishDecompress(jpeg_decompress_struct* info, TJpegErrors* errors, uint8_t* pixels) {
  if (setjmp(errors->Jump)) return false;
  const std::size_t stride = std::size_t{info->output_width} * info->output_components;
  while (info->output_scanline < info->output_height) {
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW rows[kBatch];
    const JDIMENSION first = info->output_scanline;
    const JDIMENSION count = std::min(kBatch, info->output_height - first);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (first + i) * stride;
    jpeg_read_scanlines(info, rows, count);
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const TTilePixels& pixels, TJpegPixelOrder order,
                                const TTileEncoding& encoding) {
  if (pixels.Data == nullptr || pixels.Width == 0 || pixels.Height == 0) {
    CannotEncode("The picture is empty.");
  }
  if (pixels.Channels != BytesPerPixel(order)) {
    CannotEncode("The picture's pixels are not in the order asked for.");
  }
  TCompressSession session;
  if (!Compress(&session, &pixels, InputSpace(order), ValidQuality(encoding.Quality), &encoding)) {
    CannotEncode(session.Errors.Message);
  }
  return std::move(session.Destination.Bytes);
}

std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, int width, int height, TJpegPixelOrder order,
                                const TTileEncoding& encoding) {
  if (width <= 0 || height <= 0) CannotEncode("The picture is empty.");
  const int channels = BytesPerPixel(order);
  return EncodeJpeg(TTilePixels{pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                static_cast<std::size_t>(width) * channels, channels},
                    order, encoding);
}

TJpegPicture DecodeJpeg(std::span<const uint8_t> file, TJpegPixelOrder order) {
  const J_COLOR_SPACE space = order == TJpegPixelOrder::RGBX ? JCS_EXT_RGBA : JCS_EXT_BGR;
  TDecompressSession session;
  if (!ReadHeader(&session.Info, &session.Errors, file.data(), file.size(), space)) {
    CannotDecode(session.Errors.Message);
  }
  // A damaged header can promise gigabytes: refuse what no tile or mosaic comes near before
  // a byte of it is allocated, here or inside libjpeg.
  const uint64_t bytes = uint64_t{session.Info.output_width} * session.Info.output_height *
                         static_cast<uint64_t>(session.Info.output_components);
  if (bytes > kMaxJpegPictureBytes) {
    CannotDecode("The picture is too large.");
  }
  if (!StartDecompress(&session.Info, &session.Errors)) {
    CannotDecode(session.Errors.Message);
  }
  TJpegPicture picture;
  picture.Width = static_cast<int32_t>(session.Info.output_width);
  picture.Height = static_cast<int32_t>(session.Info.output_height);
  picture.Pixels.resize(static_cast<std::size_t>(bytes));
  if (!FinishDecompress(&session.Info, &session.Errors, picture.Pixels.data())) {
    CannotDecode(session.Errors.Message);
  }
  return picture;
}

}  // namespace ardentile
