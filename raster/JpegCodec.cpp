#include "raster/JpegCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include "raster/JpegErrors.h"

namespace ardentile {
namespace {

constexpr int kDefaultQuality = 90;

int ValidQuality(int quality) {
  return quality < 1 || quality > 100 ? kDefaultQuality : quality;
}

// The structs are zeroed before creation, so destroying them is safe whether or not
// libjpeg got as far as creating them.
struct TCompressSession {
  TJpegErrors Errors{};
  jpeg_compress_struct Info{};
  TCompressSession() { Info.err = InstallJpegErrors(Errors, TJpegWarnings::Kept); }
  ~TCompressSession() { jpeg_destroy_compress(&Info); }
  TCompressSession(const TCompressSession&) = delete;
  TCompressSession& operator=(const TCompressSession&) = delete;
};

struct TDecompressSession {
  TJpegErrors Errors{};
  jpeg_decompress_struct Info{};
  // libjpeg only warns about damaged or truncated data and fills the missing part with grey;
  // a tile read back that way would be silently wrong.
  TDecompressSession() { Info.err = InstallJpegErrors(Errors, TJpegWarnings::Fatal); }
  ~TDecompressSession() { jpeg_destroy_decompress(&Info); }
  TDecompressSession(const TDecompressSession&) = delete;
  TDecompressSession& operator=(const TDecompressSession&) = delete;
};

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string SystemReason(int error) {
  return std::generic_category().message(error);
}

// The functions below hold setjmp: they keep only plain values alive, so the longjmp from
// the error manager skips no destructor, and they read nothing after it but their arguments.

// Either file is set (a stdio destination) or memory and memorySize (libjpeg's own buffer).
bool Compress(jpeg_compress_struct* info, TJpegErrors* errors, std::FILE* file,
              unsigned char** memory, unsigned long* memorySize, const uint8_t* pixels, int width,
              int height, J_COLOR_SPACE space, int quality, const TTileEncoding* encoding) {
  if (setjmp(errors->Jump)) return false;
  jpeg_create_compress(info);
  if (file != nullptr) {
    jpeg_stdio_dest(info, file);
  } else {
    jpeg_mem_dest(info, memory, memorySize);
  }
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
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
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  while (info->next_scanline < info->image_height) {
    // libjpeg's row type is not const, but the compressor only reads the rows.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + info->next_scanline * stride);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

// Reads the header and works out the output size, allocating nothing for the picture yet.
bool ReadHeader(jpeg_decompress_struct* info, TJpegErrors* errors, const uint8_t* data,
                std::size_t size) {
  if (setjmp(errors->Jump)) return false;
  jpeg_create_decompress(info);
  // libjpeg's own buffers (for a progressive file, the coefficients of the whole picture)
  // stay within the cap too: asked for more, it fails for want of a backing store.
  info->mem->max_memory_to_use = static_cast<long>(kMaxJpegPictureBytes);
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  info->out_color_space = JCS_EXT_BGR;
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
  const std::size_t stride = static_cast<std::size_t>(info->output_width) * 3;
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

void WriteJpegFileOrThrow(const std::string& path, const uint8_t* pixels, int width, int height,
                          TJpegPixelOrder order, const TTileEncoding& encoding) {
  if (pixels == nullptr || width <= 0 || height <= 0) {
    throw JpegCodecError("The picture to write is empty.");
  }
  const int quality = ValidQuality(encoding.Quality);
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    const int error = errno;
    throw JpegCodecError("Cannot create file \"" + path + "\". " + SystemReason(error));
  }
  TCompressSession session;
  const J_COLOR_SPACE space = order == TJpegPixelOrder::RGB ? JCS_RGB : JCS_EXT_BGR;
  if (!Compress(&session.Info, &session.Errors, file.get(), nullptr, nullptr, pixels, width, height,
                space, quality, &encoding)) {
    throw JpegCodecError(session.Errors.Message);
  }
  if (std::fclose(file.release()) != 0) {
    const int error = errno;
    throw JpegCodecError("Cannot write file \"" + path + "\". " + SystemReason(error));
  }
}

bool WriteJpegFile(const std::string& path, const uint8_t* pixels, int width, int height,
                   TJpegPixelOrder order, const TTileEncoding& encoding) {
  try {
    WriteJpegFileOrThrow(path, pixels, width, height, order, encoding);
    return true;
  } catch (const JpegCodecError&) {
    return false;
  }
}

std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, int width, int height, TJpegPixelOrder order,
                                const TTileEncoding& encoding) {
  if (pixels == nullptr || width <= 0 || height <= 0) {
    throw JpegCodecError("The picture to encode is empty.");
  }
  const int quality = ValidQuality(encoding.Quality);
  struct TMemory {
    unsigned char* Data = nullptr;
    unsigned long Size = 0;
    ~TMemory() { std::free(Data); }  // libjpeg's destination allocates with malloc
  } memory;
  bool done;
  {
    TCompressSession session;
    const J_COLOR_SPACE space = order == TJpegPixelOrder::RGB ? JCS_RGB : JCS_EXT_BGR;
    done = Compress(&session.Info, &session.Errors, nullptr, &memory.Data, &memory.Size, pixels,
                    width, height, space, quality, &encoding);
    if (!done) throw JpegCodecError(session.Errors.Message);
  }
  return std::vector<uint8_t>(memory.Data, memory.Data + memory.Size);
}

TJpegPicture DecodeJpeg(const uint8_t* data, std::size_t size) {
  TDecompressSession session;
  if (!ReadHeader(&session.Info, &session.Errors, data, size)) {
    throw JpegCodecError(session.Errors.Message);
  }
  // A damaged header can promise gigabytes: refuse what no tile or mosaic comes near before
  // a byte of it is allocated, here or inside libjpeg.
  const uint64_t bytes = uint64_t{session.Info.output_width} * session.Info.output_height * 3;
  if (bytes > kMaxJpegPictureBytes) {
    throw JpegCodecError("The picture is too large.");
  }
  if (!StartDecompress(&session.Info, &session.Errors)) {
    throw JpegCodecError(session.Errors.Message);
  }
  TJpegPicture picture;
  picture.Width = static_cast<int32_t>(session.Info.output_width);
  picture.Height = static_cast<int32_t>(session.Info.output_height);
  picture.Pixels.resize(static_cast<std::size_t>(picture.Width) * picture.Height * 3);
  if (!FinishDecompress(&session.Info, &session.Errors, picture.Pixels.data())) {
    throw JpegCodecError(session.Errors.Message);
  }
  return picture;
}

}  // namespace ardentile
