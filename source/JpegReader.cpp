// JPEG through libjpeg-turbo, one scanline at a time: RGB, grey, CMYK and YCCK (Adobe's
// inverted ink too), with the EXIF (or XMP) orientation applied. What cannot come in scanline
// order is held whole within kWholeImageCapBytes: libjpeg's coefficients of a progressive
// file, and the decoded image of one whose orientation turns or flips it upside down. Only the
// first image of a file is read: what follows its end (an HDR gain map) is left alone. A file
// that ends early is decoded as far as its data goes, and the rest is background.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "raster/JpegErrors.h"
#include "source/DecodedImage.h"
#include "source/InputReader.h"
#include "source/Orientation.h"
#include "source/VorelManager.h"
#include "source/VorelUtils.h"
#include "source/XmpOrientation.h"

namespace ardentile {

namespace {

// A decompressor over a file; zeroed first, so destroying it is safe at any stage.
struct TJpegDecoder {
  TJpegErrors Errors{};
  jpeg_decompress_struct Info{};
  std::unique_ptr<std::FILE, FileCloser> File;
  bool Created = false;

  // A warning is libjpeg going on past what it skipped (bytes out of place, a damaged
  // segment, the file's end): the picture is read on, and the warning kept for the user.
  TJpegDecoder() { Info.err = InstallJpegErrors(Errors, TJpegWarnings::Kept); }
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
  // The scans of a file of several (a progressive one) are taken in here, one row of blocks
  // at a time, so that the input stops where the data does; left to itself libjpeg would take
  // in the whole of what a file that ends early claims, as zeros, before the first line.
  decoder->Info.buffered_image = jpeg_has_multiple_scans(&decoder->Info);
  jpeg_start_decompress(&decoder->Info);
  return true;
}

// Whether the data has run out: the file ended, or a marker stands where the data goes on and
// no restart marker follows for libjpeg to take it up again.
bool DataRanOut(const TJpegDecoder& decoder) {
  return decoder.Errors.EndedEarly ||
         (decoder.Errors.HitMarker && decoder.Info.restart_interval == 0);
}

// Every scan of a file of several, up to its end or the end of its data, then the output of
// the last.
bool TakeInScans(TJpegDecoder* decoder) {
  if (setjmp(decoder->Errors.Jump)) return false;
  while (!DataRanOut(*decoder)) {
    const int got = jpeg_consume_input(&decoder->Info);
    if (got == JPEG_REACHED_EOI || got == JPEG_SUSPENDED) break;
  }
  jpeg_start_output(&decoder->Info, decoder->Info.input_scan_number);
  return true;
}

bool ReadScanline(TJpegDecoder* decoder, uint8_t* row) {
  if (setjmp(decoder->Errors.Jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&decoder->Info, rows, 1) == 1;
}

constexpr char kExifHeader[] = "Exif\0\0";
constexpr char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";  // with its terminating zero

bool Starts(const jpeg_marker_struct& marker, const char* header, std::size_t size) {
  return marker.marker == JPEG_APP0 + 1 && marker.data_length >= size &&
         std::memcmp(marker.data, header, size) == 0;
}

// How the picture stands: the orientation of its EXIF block, else of its XMP packet. A
// damaged EXIF block costs the metadata, not the picture: the user is told.
TOrientation MarkerOrientation(const jpeg_decompress_struct& info, TMessageHost& host) {
  TOrientation orientation;
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (!Starts(*marker, kExifHeader, sizeof kExifHeader - 1) || orientation.Given()) continue;
    bool damaged = false;
    orientation = ExifOrientation(std::span(marker->data, marker->data_length), damaged);
    if (damaged)
      host.ShowWarning(std::string("its EXIF metadata is damaged: ") +
                       (orientation.Given() ? "only its orientation is used"
                                            : "it is ignored, the picture is shown as stored"));
  }
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr && !orientation.Given();
       marker = marker->next)
    if (Starts(*marker, kXmpHeader, sizeof kXmpHeader))
      orientation = XmpOrientation(
          std::span(marker->data + sizeof kXmpHeader, marker->data_length - sizeof kXmpHeader));
  return orientation;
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

 protected:
  bool OpenLines(const std::string& path, std::string& why) override {
    decoder_ = std::make_unique<TJpegDecoder>();
    decoder_->File.reset(std::fopen(path.c_str(), "rb"));
    if (!decoder_->File) {
      why = "the file cannot be opened";
      return false;
    }
    const long memory = static_cast<long>(kWholeImageCapBytes - TurnedBytes());
    warned_ = false;
    dataLines_ = Height;
    if (!ReadJpegHeader(decoder_.get()) || !Start(decoder_.get(), Space, memory) ||
        (decoder_->Info.buffered_image && !TakeInScans(decoder_.get()))) {
      why = decoder_->Errors.Message;
      return false;
    }
    PassOnWarning();
    if (decoder_->Info.output_width != Width || decoder_->Info.output_height != Height) {
      why = "the file has changed since it was chosen";
      return false;
    }
    next_ = 0;
    NoteTheEnd();
    return true;
  }

  uint32_t DataLines() const override { return dataLines_; }

  bool ReadSamples(uint32_t line, uint8_t* samples, std::string& why) override {
    if (!decoder_) {
      why = failure_.empty() ? std::string("the line cannot be had") : failure_;
      return false;
    }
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
    PassOnWarning();
    NoteTheEnd();
    return true;
  }

  void CloseLines() override {
    decoder_.reset();
    failure_.clear();
  }

 private:
  // The first of libjpeg's warnings is the one the user hears of.
  void PassOnWarning() {
    if (warned_ || decoder_->Errors.Warnings == 0 || Warnings == nullptr) return;
    warned_ = true;
    Warnings->ShowWarning(DataRanOut(*decoder_)
                              ? std::string("the file's data ends before its picture does (") +
                                    decoder_->Errors.Warning + "); the rest is left as background"
                              : std::string("libjpeg skipped part of the file (") +
                                    decoder_->Errors.Warning +
                                    "); the picture is shown as decoded");
  }

  // Once libjpeg has met the end of the data, the lines of the rows of blocks it has taken in are
  // all that hold data: of a file of several scans whose first went on to the last row, every
  // line. The decoder goes once they are read, and what it claims beyond is not decoded.
  void NoteTheEnd() {
    const jpeg_decompress_struct& info = decoder_->Info;
    if (DataRanOut(*decoder_) && dataLines_ == Height &&
        !(info.buffered_image && info.input_scan_number > 1)) {
      const uint64_t rows = uint64_t{info.input_iMCU_row} * info.max_v_samp_factor * DCTSIZE;
      dataLines_ = static_cast<uint32_t>(std::min<uint64_t>(rows, Height));
    }
    if (next_ >= dataLines_) decoder_.reset();
  }

  std::unique_ptr<TJpegDecoder> decoder_;
  uint32_t next_ = 0;
  uint32_t dataLines_ = 0;
  std::string failure_;  // why the decoder stopped, for the lines asked for after
  bool warned_ = false;
};

// The colour model of the decoded lines and the space libjpeg is asked to decode to; false for
// a colour space this program does not read.
bool DescribeColours(const jpeg_decompress_struct& info, TJpegImage& image) {
  TLineFormat& format = image.Format;
  format.Bits = 8;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      format.Model = TColourModel::Grey;
      image.Space = JCS_GRAYSCALE;
      break;
    case JCS_RGB:
    case JCS_YCbCr:
      format.Model = TColourModel::Rgb;
      image.Space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      format.Model = TColourModel::Cmyk;
      image.Space = JCS_CMYK;
      // Adobe's writers store ink inverted, and say so with their APP14 marker.
      format.InvertedInk = info.saw_Adobe_marker;
      break;
    default:
      return false;
  }
  format.Samples = static_cast<uint8_t>(ColourChannels(format.Model));
  return true;
}

// A turned picture is held whole, and so are a progressive file's coefficients: both must fit
// the cap together.
bool CanBeHeldWhole(const jpeg_decompress_struct& info, const TJpegImage& image, std::string& why) {
  const uint64_t turned = image.TurnedBytes();
  const uint64_t coefficients = info.progressive_mode ? CoefficientBytes(info) : 0;
  if (turned + coefficients <= kWholeImageCapBytes) return true;
  const std::string reason = turned > 0 && coefficients > 0
                                 ? "it is progressive and turned by its orientation"
                             : turned > 0 ? "it is turned by its orientation"
                                          : "it is progressive";
  why = reason + ", so it must be held whole, which would take " + MiBText(turned + coefficients) +
        " of memory, more than the " + MiBText(kWholeImageCapBytes) + " allowed";
  return false;
}

// A progressive file's coefficients are held whole from the start, however little of them the
// file holds: it must at least have the room for the first scan of each block of its largest
// component, whose code takes a bit at the least (with Huffman coding; arithmetic coding
// can take less). A file of a few hundred bytes claiming millions of blocks ends long before
// its picture; its coefficients are not worth holding.
bool CoefficientsFitTheData(const jpeg_decompress_struct& info, uint64_t fileBytes,
                            std::string& why) {
  if (!info.progressive_mode || info.arith_code) return true;
  uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c)
    blocks = std::max<uint64_t>(
        blocks, uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks);
  if (blocks <= fileBytes * 8) return true;
  why = "it is progressive and its " + std::to_string(fileBytes) + " bytes cannot hold the " +
        std::to_string(blocks) + " blocks it claims, so it ends long before its picture, whose " +
        "coefficients would take " + MiBText(CoefficientBytes(info)) + " of memory";
  return false;
}

class TJpegReader final : public TInputReader {
 public:
  std::string_view Name() const override { return "JPEG"; }
  bool Recognises(std::span<const uint8_t> head) const override {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  }
  std::vector<std::string_view> Extensions() const override {
    return {".JPG", ".JPEG", ".JPE", ".JFIF", ".JIF"};
  }

  TInFileKind Kind() const override { return fkDecoded; }
  std::optional<TImageHeader> ReadHeader(const std::string& path, TMessageHost& host,
                                         TRawInfoProvider&,
                                         const TInputPolicy& policy) const override {
    const auto refuse = [&](const std::string& why) -> std::optional<TImageHeader> {
      host.ShowMessage("Cannot read this JPEG: " + why);
      return std::nullopt;
    };
    TJpegDecoder decoder;
    decoder.File.reset(std::fopen(path.c_str(), "rb"));
    if (!decoder.File) return refuse("the file cannot be opened");
    if (!ReadJpegHeader(&decoder)) return refuse(decoder.Errors.Message);
    const jpeg_decompress_struct& info = decoder.Info;
    auto image = std::make_unique<TJpegImage>();
    if (!DescribeColours(info, *image))
      return refuse("its colour space is not one this program reads");
    image->Width = info.image_width;
    image->Height = info.image_height;
    image->Orientation = MarkerOrientation(info, host);
    std::string why;
    if (!CanBeHeldWhole(info, *image, why) ||
        !CoefficientsFitTheData(info, static_cast<uint64_t>(GetFileSize64(path)), why))
      return refuse(why);
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (!ReadProfile(&decoder, &data, &length)) return refuse(decoder.Errors.Message);
    const std::unique_ptr<JOCTET, decltype(&std::free)> owned(data, &std::free);
    std::vector<uint8_t> keep;
    if (!SettleColour(std::span<const uint8_t>(data, data ? length : 0), image->Format.Model,
                      policy, keep, image->Profile, why))
      return refuse(why);
    return DecodedHeader(path, std::move(image), std::move(keep));
  }
};

}  // namespace

const TInputReader& JpegInputReader() {
  static const TJpegReader reader;
  return reader;
}

}  // namespace ardentile
