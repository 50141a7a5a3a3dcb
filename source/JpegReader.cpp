// JPEG through libjpeg-turbo, one scanline at a time: RGB, grey, CMYK and YCCK (Adobe's
// inverted ink too), with the EXIF orientation applied. What cannot come in scanline order is
// held whole within kWholeImageCapBytes: libjpeg's coefficients of a progressive file, and
// the decoded image of one whose orientation turns or flips it upside down.
// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "source/DecodedImage.h"
#include "source/InputReader.h"
#include "source/VorelManager.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

// libjpeg's fatal errors end the process by default; ours keep the text and jump back to
// the setjmp of the small C-style frame that called libjpeg.
struct TJpegErrors {
  jpeg_error_mgr Manager;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpOut(j_common_ptr info) {
  auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->Message);
  std::longjmp(errors->Jump, 1);
}

// Missing or damaged data is only a warning to libjpeg, which fills the gap with grey: a
// picture silently wrong, so such warnings end the reading. Harmless ones pass.
void Warn(j_common_ptr info, int level) {
  if (level >= 0) return;
  switch (info->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
    case JWRN_JFIF_MAJOR:
      return;
    default:
      JumpOut(info);
  }
}

void Silent(j_common_ptr) {}

// A decompressor over a file; zeroed first, so destroying it is safe at any stage.
struct TJpegDecoder {
  TJpegErrors Errors{};
  jpeg_decompress_struct Info{};
  std::unique_ptr<std::FILE, FileCloser> File;
  bool Created = false;

  TJpegDecoder() {
    jpeg_std_error(&Errors.Manager);
    Errors.Manager.error_exit = JumpOut;
    Errors.Manager.emit_message = Warn;
    Errors.Manager.output_message = Silent;
    Info.err = &Errors.Manager;
  }
  ~TJpegDecoder() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
  TJpegDecoder(const TJpegDecoder&) = delete;
  TJpegDecoder& operator=(const TJpegDecoder&) = delete;
};

// The functions below hold setjmp: they keep only plain values alive, so the longjmp skips
// no destructor.

bool ReadJpegHeader(TJpegDecoder* decoder) {
  if (setjmp(decoder->Errors.Jump)) return false;
  jpeg_create_decompress(&decoder->Info);
  decoder->Created = true;
  jpeg_stdio_src(&decoder->Info, decoder->File.get());
  jpeg_save_markers(&decoder->Info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&decoder->Info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&decoder->Info, TRUE);
  return true;
}

bool ReadProfile(TJpegDecoder* decoder, JOCTET** data, unsigned int* length) {
  if (setjmp(decoder->Errors.Jump)) return false;
  if (!jpeg_read_icc_profile(&decoder->Info, data, length)) *data = nullptr;
  return true;
}

bool Start(TJpegDecoder* decoder, J_COLOR_SPACE space, long memory) {
  if (setjmp(decoder->Errors.Jump)) return false;
  decoder->Info.out_color_space = space;
  decoder->Info.mem->max_memory_to_use = memory;
  jpeg_start_decompress(&decoder->Info);
  return true;
}

bool ReadScanline(TJpegDecoder* decoder, uint8_t* row) {
  if (setjmp(decoder->Errors.Jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&decoder->Info, rows, 1) == 1;
}

// The EXIF orientation (1 to 8) of the file's APP1 marker; 1 when there is none.
int Orientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 ||
        std::memcmp(marker->data, "Exif\0\0", 6) != 0)
      continue;
    ExifData* exif = exif_data_new_from_data(marker->data, marker->data_length);
    if (exif == nullptr) return 1;
    int orientation = 1;
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
        entry->data != nullptr)
      orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    exif_data_unref(exif);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
  }
  return 1;
}

// What libjpeg keeps of a progressive file: every coefficient, 2 bytes each.
uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
  uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    const auto round = [](uint64_t value, uint64_t step) {
      return step == 0 ? value : (value + step - 1) / step * step;
    };
    bytes += round(component.width_in_blocks, component.h_samp_factor) *
             round(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

class TJpegImage final : public TConvertedImage {
 public:
  std::string_view FormatName() const override { return "JPEG"; }

  J_COLOR_SPACE Space = JCS_RGB;
  int Orient = 1;
  uint32_t StoredWidth = 0, StoredHeight = 0;
  uint64_t WholeBytes = 0;  // the decoded image kept whole for orientations 3 to 8

 protected:
  bool OpenLines(const std::string& path, std::string& why) override {
    decoder_ = std::make_unique<TJpegDecoder>();
    decoder_->File.reset(std::fopen(path.c_str(), "rb"));
    if (!decoder_->File) {
      why = "the file cannot be opened";
      return false;
    }
    const long memory = static_cast<long>(kWholeImageCapBytes - WholeBytes);
    if (!ReadJpegHeader(decoder_.get()) || !Start(decoder_.get(), Space, memory)) {
      why = decoder_->Errors.Message;
      return false;
    }
    if (decoder_->Info.output_width != StoredWidth ||
        decoder_->Info.output_height != StoredHeight) {
      why = "the file has changed since it was chosen";
      return false;
    }
    next_ = 0;
    if (Orient < 3) return true;
    const std::size_t row = std::size_t{StoredWidth} * Format.Samples;
    try {
      // Left unfilled: the scanlines fill it in order, so a file that ends early has only
      // taken the memory of the lines it held.
      whole_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(WholeBytes));
    } catch (const std::bad_alloc&) {
      why = "not enough memory to turn the image (" + MiBText(WholeBytes) + ")";
      return false;
    }
    for (uint32_t y = 0; y < StoredHeight; ++y) {
      if (!ReadScanline(decoder_.get(), whole_.get() + y * row)) {
        why = decoder_->Errors.Message;
        return false;
      }
    }
    return true;
  }

  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override {
    if (!decoder_) {
      why = failure_.empty() ? std::string("the line cannot be had") : failure_;
      return false;
    }
    const std::size_t pixel = Format.Samples;
    if (Orient < 3) {
      if (line != next_) {
        why = "its lines can only be read in order";
        return false;
      }
      if (!ReadScanline(decoder_.get(), samples)) {
        failure_ = why = decoder_->Errors.Message;
        decoder_.reset();
        return false;
      }
      ++next_;
      if (Orient == 2) {
        for (uint32_t left = 0, right = Width - 1; left < right; ++left, --right)
          for (std::size_t s = 0; s < pixel; ++s)
            std::swap(samples[left * pixel + s], samples[right * pixel + s]);
      }
      return true;
    }
    // Pixel (x, line) of the image as seen is pixel (sx, sy) of the image as stored.
    const uint32_t w = StoredWidth, h = StoredHeight;
    for (uint32_t x = 0; x < Width; ++x) {
      uint32_t sx = 0, sy = 0;
      switch (Orient) {
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - line;
          break;
        case 4:
          sx = x;
          sy = h - 1 - line;
          break;
        case 5:
          sx = line;
          sy = x;
          break;
        case 6:
          sx = line;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - line;
          sy = h - 1 - x;
          break;
        default:
          sx = w - 1 - line;
          sy = x;
          break;
      }
      std::memcpy(samples + x * pixel, whole_.get() + (std::size_t{sy} * w + sx) * pixel, pixel);
    }
    return true;
  }

  void CloseLines() override {
    decoder_.reset();
    whole_.reset();
    failure_.clear();
  }

 private:
  std::unique_ptr<TJpegDecoder> decoder_;
  uint32_t next_ = 0;
  std::unique_ptr<uint8_t[]> whole_;
  std::string failure_;  // why the decoder stopped, for the lines asked for after
};

class TJpegReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "JPEG"; }
  bool Recognises(std::span<const uint8_t> head) const override {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  }
  std::vector<std::string_view> Extensions() const override {
    return {".JPG", ".JPEG", ".JPE", ".JFIF", ".JIF"};
  }

  void ReadHeader(TVorel& vorel, TMessageHost& host, TRawInfoProvider&, int, int,
                  const TInputPolicy& policy) const override {
    vorel.Valid = false;
    vorel.FileSize = GetFileSize64(vorel.FileName);
    vorel.Kind = fkDecoded;
    const auto refuse = [&](const std::string& why) {
      host.ShowMessage("Cannot read this JPEG: " + why);
    };
    TJpegDecoder decoder;
    decoder.File.reset(std::fopen(vorel.FileName.c_str(), "rb"));
    if (!decoder.File) return refuse("the file cannot be opened");
    if (!ReadJpegHeader(&decoder)) return refuse(decoder.Errors.Message);
    const jpeg_decompress_struct& info = decoder.Info;
    auto image = std::make_unique<TJpegImage>();
    TLineFormat& format = image->Format;
    format.Bits = 8;
    switch (info.jpeg_color_space) {
      case JCS_GRAYSCALE:
        format.Model = TColourModel::Grey;
        image->Space = JCS_GRAYSCALE;
        break;
      case JCS_RGB:
      case JCS_YCbCr:
        format.Model = TColourModel::Rgb;
        image->Space = JCS_RGB;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        format.Model = TColourModel::Cmyk;
        image->Space = JCS_CMYK;
        // Adobe's writers store ink inverted, and say so with their APP14 marker.
        format.InvertedInk = info.saw_Adobe_marker;
        break;
      default:
        return refuse("its colour space is not one this program reads");
    }
    format.Samples = static_cast<uint8_t>(ColourChannels(format.Model));
    image->StoredWidth = info.image_width;
    image->StoredHeight = info.image_height;
    image->Orient = Orientation(info);
    const bool turned = image->Orient >= 5;
    image->Width = turned ? info.image_height : info.image_width;
    vorel.Width = image->Width;
    vorel.Height = turned ? info.image_width : info.image_height;
    if (image->Orient >= 3)
      image->WholeBytes = uint64_t{info.image_width} * info.image_height * format.Samples;
    const uint64_t coefficients = info.progressive_mode ? CoefficientBytes(info) : 0;
    if (image->WholeBytes + coefficients > kWholeImageCapBytes) {
      const std::string reason = image->WholeBytes > 0 && coefficients > 0
                                     ? "it is progressive and turned by its orientation"
                                 : image->WholeBytes > 0 ? "it is turned by its orientation"
                                                         : "it is progressive";
      return refuse(reason + ", so it must be held whole, which would take " +
                    MiBText(image->WholeBytes + coefficients) + " of memory, more than the " +
                    MiBText(kWholeImageCapBytes) + " allowed");
    }
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (!ReadProfile(&decoder, &data, &length)) return refuse(decoder.Errors.Message);
    const std::unique_ptr<JOCTET, decltype(&std::free)> owned(data, &std::free);
    std::string why;
    if (!SettleColour(std::span<const uint8_t>(data, data ? length : 0), format.Model, policy,
                      vorel, image->Profile, why))
      return refuse(why);
    AcceptDecoded(vorel, std::move(image));
  }
};

}  // namespace

const TInputReader& JpegInputReader() {
  static const TJpegReader reader;
  return reader;
}

}  // namespace ardentile
