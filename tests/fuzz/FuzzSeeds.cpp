// Writes the starting corpora of the fuzz targets with this program's own writers and
// libtiff: small files of every kind the readers take, one folder per target.
#include <lcms2.h>
#include <libheif/heif.h>
#include <spng.h>
#include <tiffio.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/JobState.h"
#include "layouts/JobFiles.h"
#include "layouts/Layout.h"
#include "layouts/PyramidFiles.h"
#include "layouts/ViewerAssets.h"
#include "raster/JpegCodec.h"
#include "tests/AperioSlide.h"
#include "tests/CodecFixtures.h"
#include "tests/fuzz/FuzzJobFiles.h"

namespace {

namespace fs = std::filesystem;

// Neither side is a multiple of 16, so seeds tiled at 16 get tiles that hang over the right and
// bottom edges, and strips of 16 rows leave a last one of 4. The OME description below repeats
// both numbers as SizeX and SizeY, so they change together.
constexpr uint32_t kWidth = 24;
constexpr uint32_t kHeight = 20;

// Only the quality is set; the other fields keep the defaults of the tile encoding.
ardentile::TTileEncoding JpegAt(int quality) {
  ardentile::TTileEncoding encoding;
  encoding.Quality = quality;
  return encoding;
}

// The pattern depends on nothing but position and channel, so a rerun gives the same samples.
// Sample(12, 5, 2) is 132 + 35 + 100 = 267, which wraps to 11. Channel 3 is constantly 255, an
// opaque alpha; callers that want a varying fourth channel pass the channel modulo 3.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t channel) {
  return static_cast<uint8_t>(channel == 3 ? 255 : (x * 11 + y * 7 + channel * 50) & 0xFF);
}

// The stream is a temporary, so the file is flushed and closed when the statement ends. The folder
// has to exist already, and a failed open or write passes silently. Binary mode keeps line ends
// and NULs as they are.
void Save(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The table in main fills this by position, so moving or inserting a field shifts the meaning of
// its rows. With only a name given, a seed is an uncompressed RGB file of 8 bits in strips.
struct TTiffSeed {
  const char* name;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t samples = 3;
  uint16_t bits = 8;
  bool separate = false;
  bool tiled = false;
  bool big = false;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  // Directories alike, one after the other; the first has the description.
  uint16_t pages = 1;
  const char* description = nullptr;
};

void WriteDirectory(TIFF* tiff, const TTiffSeed& seed);

// Writes one file of one or more directories. TIFFWriteDirectory closes the current directory and
// starts an empty one, which is why WriteDirectory sets its tags anew for each page. Mode "w8"
// asks libtiff for a BigTIFF. A file that cannot be opened is skipped.
void WriteTiff(const fs::path& folder, const TTiffSeed& seed) {
  const fs::path path = folder / (std::string(seed.name) + ".tif");
  TIFF* tiff = TIFFOpen(path.c_str(), seed.big ? "w8" : "w");
  if (tiff == nullptr) return;
  for (uint16_t page = 0; page < seed.pages; ++page) {
    if (page == 0 && seed.description != nullptr)
      TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, seed.description);
    WriteDirectory(tiff, seed);
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

// Sets the tags first and writes pixels last, because libtiff fixes the layout of a directory once
// data goes in. The order among the tags matters too: the bit depth comes before the colour map,
// and the compression before the settings of its codec.
void WriteDirectory(TIFF* tiff, const TTiffSeed& seed) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, seed.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, seed.samples);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, seed.compression);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               seed.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, seed.photometric);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, seed.sampleFormat);
  // Multiplying by 257 spreads 0 to 255 over the 16-bit range of a colour map: 255 * 257 = 65535.
  // Blue stops at 255 * 97 = 24735. libtiff takes as many entries as the bit depth can index, so
  // the 4-bit seed uses just the first 16 of these.
  if (seed.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (uint32_t i = 0; i < 256; ++i) {
      red[i] = static_cast<uint16_t>(i * 257);
      green[i] = static_cast<uint16_t>((255 - i) * 257);
      blue[i] = static_cast<uint16_t>(i * 97);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  // The second of two samples is declared premultiplied alpha, while the fourth of RGB below is
  // declared plain alpha, so the corpus has both kinds. Four samples of CMYK are all inks and get
  // no such tag.
  if (seed.samples == 2) {
    const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (seed.samples == 4 && seed.photometric == PHOTOMETRIC_RGB) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (seed.compression == COMPRESSION_JPEG && seed.photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    // A setting of the JPEG codec, known to libtiff only once the compression is set. It makes the
    // codec convert to YCbCr and subsample by itself, so the buffers below can hold three full RGB
    // samples a pixel.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  // Samples under 8 bits are packed and count as one byte here; 16 bits give 2 and 64 bits give 8.
  const uint32_t sampleBytes = seed.bits < 8 ? 1u : seed.bits / 8u;
  // With separate planes, three samples mean 3 planes of 1 sample a pixel; otherwise it is 1 plane
  // of 3. The loops below run over planes either way.
  const uint32_t planes = seed.separate ? seed.samples : 1;
  const uint32_t perPixel = seed.separate ? 1 : seed.samples;
  // Fills the buffer with one rectangle of the image, a tile or a single row. Coordinates may run
  // past the image in edge tiles; Sample takes them, so the padding carries the pattern as well.
  const auto fill = [&](std::vector<uint8_t>& buffer, uint32_t left, uint32_t top, uint32_t width,
                        uint32_t rows, uint32_t plane) {
    // For packed samples this is more than libtiff needs: a 1-bit row of 24 pixels takes 3 bytes
    // and gets 24. It reads only the size of the tile or row.
    buffer.assign(static_cast<std::size_t>(width) * rows * perPixel * sampleBytes, 0);
    if (seed.bits < 8) {  // packed: any bytes are pixels
      for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = Sample(left + static_cast<uint32_t>(i), top, plane);
      return;
    }
    // Every byte of a sample gets the same value, so the byte order of the machine makes no
    // difference: 0x5A becomes 0x5A5A at 16 bits. In the float seeds these are arbitrary bit
    // patterns. At x 20, y 5 the first channel is 220 + 35 = 255, and four bytes of 0xFF make a
    // NaN, so the reader meets values that are not finite.
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x)
        for (uint32_t c = 0; c < perPixel; ++c)
          for (uint32_t b = 0; b < sampleBytes; ++b)
            buffer[((y * width + x) * perPixel + c) * sampleBytes + b] =
                Sample(left + x, top + y, seed.separate ? plane : c);
  };
  std::vector<uint8_t> buffer;
  if (seed.tiled) {
    // TIFF wants tile sides in multiples of 16. The image needs tiles at 0 and 16 both ways, so
    // four to a plane.
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t top = 0; top < kHeight; top += 16)
        for (uint32_t left = 0; left < kWidth; left += 16) {
          fill(buffer, left, top, 16, 16, plane);
          TIFFWriteTile(tiff, buffer.data(), left, top, 0, static_cast<uint16_t>(plane));
        }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    // The plane is the outer loop because libtiff encodes a strip row after row: one plane is
    // written from top to bottom before the next begins.
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < kHeight; ++y) {
        fill(buffer, 0, y, kWidth, 1, plane);
        TIFFWriteScanline(tiff, buffer.data(), y, static_cast<uint16_t>(plane));
      }
  }
}

// Three grey channels of an OME-TIFF, one to a directory.
constexpr char kOmeXml[] =
    R"(<?xml version="1.0" encoding="UTF-8"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06">)"
    R"(<Image ID="Image:0"><Pixels ID="Pixels:0" DimensionOrder="XYCZT" Type="uint16" SizeX="24" )"
    R"(SizeY="20" SizeC="3" SizeZ="1" SizeT="1"><Channel ID="Channel:0:0" SamplesPerPixel="1"/>)"
    R"(<TiffData IFD="0" PlaneCount="3"/></Pixels></Image></OME>)";

// Four bytes of signature, then width, height, bits and the channel count of 4, each as 32 bits
// with the highest byte first: 20 bytes in all. A width of 5 is written 0, 0, 0, 5.
std::string KroHeader(uint32_t width, uint32_t height, uint32_t bits) {
  std::string header = "KRO\x01";
  for (uint32_t field : {width, height, bits, 4u})
    for (int shift = 24; shift >= 0; shift -= 8)
      header += static_cast<char>((field >> shift) & 0xFF);
  return header;
}

// Little CMS is asked twice: without a buffer it only reports the size, then it fills a buffer of
// that size. The profile can be closed afterwards, as the bytes are a copy.
std::vector<uint8_t> SrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// A wide-gamut RGB profile, so that seeds carry one that is applied.
using ardentile::test::WideProfile;

// A file that is missing or cannot be read gives an empty vector, which the users of the CMYK
// profile test for.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The transparency flag belongs with the indexed colour type, since it writes alpha values for
// palette entries.
struct TPngSeed {
  const char* name;
  uint8_t colourType;
  uint8_t bits;
  bool interlaced = false;
  bool transparentIndex = false;
  bool profile = false;
};

// libspng needs the header before the other chunks, and those before the image. The context works
// on the open file without owning it, so the context is freed first and the file closed after it.
void WritePng(const fs::path& folder, const TPngSeed& seed) {
  const fs::path path = folder / (std::string(seed.name) + ".png");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_png_file(context, file);
  spng_ihdr header{kWidth,
                   kHeight,
                   seed.bits,
                   seed.colourType,
                   0,
                   0,
                   static_cast<uint8_t>(seed.interlaced ? 1 : 0)};
  spng_set_ihdr(context, &header);
  if (seed.colourType == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte palette{};
    // The palette is as large as the bit depth allows, 16 entries at 4 bits. The pixels below are
    // arbitrary bytes, and this way each index in them names an entry.
    palette.n_entries = 1u << seed.bits;
    for (uint32_t i = 0; i < palette.n_entries; ++i)
      palette.entries[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                            static_cast<uint8_t>(i * 7), 0};
    spng_set_plte(context, &palette);
  }
  if (seed.transparentIndex) {
    spng_trns transparency{};
    // Entry 0 is fully transparent and entry 1 about half. PNG treats the palette entries past the
    // end of this list as opaque.
    transparency.n_type3_entries = 2;
    transparency.type3_alpha[0] = 0;
    transparency.type3_alpha[1] = 128;
    spng_set_trns(context, &transparency);
  }
  // Declared outside the block below because the chunk given to libspng points into this vector,
  // which has to outlive the encoding.
  std::vector<uint8_t> profile = WideProfile();
  if (seed.profile) {
    spng_iccp iccp{};
    std::snprintf(iccp.profile_name, sizeof iccp.profile_name, "%s", "wide");
    iccp.profile_len = profile.size();
    iccp.profile = reinterpret_cast<char*>(profile.data());
    spng_set_iccp(context, &iccp);
  }
  const uint32_t channels = seed.colourType == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                            : seed.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                            : seed.colourType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                 : 1;
  // Rows are packed and end on a whole byte, hence the rounding up. Grey at 2 bits takes 24 * 1 *
  // 2 = 48 bits or 6 bytes, RGBA at 16 bits 192 bytes.
  const uint32_t rowBits = kWidth * channels * seed.bits;
  std::vector<uint8_t> pixels(static_cast<std::size_t>((rowBits + 7) / 8) * kHeight);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
  // SPNG_FMT_PNG says the buffer already has the channels and depth of the header, so no
  // conversion takes place. The finalize flag adds the end chunk.
  spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  spng_ctx_free(context);
  std::fclose(file);
}

// The number of components has to agree with the colour space. An orientation of 0 means that no
// Exif block is written at all.
struct TJpegSeed {
  const char* name;
  J_COLOR_SPACE space;
  int components;
  bool progressive = false;
  int orientation = 0;
  bool profile = false;
};

// The CMYK profile is handed in because it comes from a file and may be empty. The standard error
// handler of libjpeg ends the process on a fatal error, so there is no error path here.
void WriteJpeg(const fs::path& folder, const TJpegSeed& seed, const std::vector<uint8_t>& cmyk) {
  const fs::path path = folder / (std::string(seed.name) + ".jpg");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = seed.components;
  info.in_color_space = seed.space;
  // The defaults are derived from the input colour space, so that is set before this call. Quality
  // and progression come after it, as it would overwrite them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 80, TRUE);
  if (seed.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // Markers have to go between the start of compression and the first row. The block is the Exif
  // signature followed by a big-endian TIFF header and a directory of one entry: tag 0x0112, type
  // 3 (a 16-bit number), count 1, then the orientation in the first two of four value bytes. The
  // last four zeros say that no directory follows.
  if (seed.orientation != 0) {
    const uint8_t exif[] = {
        'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
        8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<uint8_t>(seed.orientation),
        0,   0,   0,   0,    0,    0};
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
  }
  if (seed.profile) {
    // The profile has to describe the colour space of the pixels, so the wide RGB one would not do
    // for four components. If the CMYK profile could not be read, the seed is still written, only
    // without a profile.
    const std::vector<uint8_t> profile = seed.components == 4 ? cmyk : WideProfile();
    if (!profile.empty())
      jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned int>(profile.size()));
  }
  std::vector<uint8_t> row(kWidth * seed.components);
  for (uint32_t y = 0; y < kHeight; ++y) {
    // Modulo 3 lets the fourth ink repeat the first instead of staying at a constant 255.
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < seed.components; ++c)
        row[x * seed.components + c] = Sample(x, y, static_cast<uint32_t>(c % 3));
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// JPEG 2000 and WebP files of every kind their readers take, by the libraries' own encoders.
void WriteCodecSeeds(const fs::path& root, const std::vector<uint8_t>& wide) {
  using ardentile::test::TJp2Fixture;
  using ardentile::test::TWebpFixture;
  const auto sample = [](uint32_t x, uint32_t y, uint32_t c) {
    return static_cast<int32_t>(Sample(x, y, c % 3));
  };
  // Each seed starts from the fixture's defaults at the common size, and the callback changes only
  // what sets it apart. It runs last, so it may override the size too.
  const auto jp2 = [&](const char* name, auto change) {
    TJp2Fixture f;
    f.Width = kWidth;
    f.Height = kHeight;
    change(f);
    ardentile::test::WriteJp2(root / "jp2" / name, f, sample);
  };
  jp2("rgb-tiled.jp2", [](TJp2Fixture& f) { f.Tile = 16; });
  jp2("grey.j2k", [](TJp2Fixture& f) { f.Boxed = false, f.Components = 1; });
  jp2("rgba-12-bits.jp2",
      [](TJp2Fixture& f) { f.Components = 4, f.Precision = 12, f.Alpha = true; });
  jp2("sycc-offset.jp2",
      [](TJp2Fixture& f) { f.Space = OPJ_CLRSPC_SYCC, f.Chroma = 2, f.Origin = 5, f.Tile = 8; });
  jp2("signed-profile.jp2", [&](TJp2Fixture& f) { f.Signed = true, f.Profile = wide; });
  jp2("palette.jp2", [](TJp2Fixture& f) {
    f.Components = 1, f.Space = OPJ_CLRSPC_SRGB, f.Tile = 16;
    // Each entry is three equal bytes, a grey unlike its index: 0 becomes 90 and 255 becomes 165.
    // A decoder that took the index for the colour would give a different picture.
    for (int i = 0; i < 256; ++i)
      f.Palette.insert(f.Palette.end(), 3, static_cast<uint8_t>(i ^ 0x5A));
  });
  const auto webp = [&](const char* name, auto change) {
    TWebpFixture f;
    f.Width = kWidth;
    f.Height = kHeight;
    change(f);
    ardentile::test::WriteWebp(root / "webp" / name, f, sample);
  };
  webp("lossless.webp", [](TWebpFixture&) {});
  webp("lossy-alpha.webp", [](TWebpFixture& f) { f.Lossless = false, f.Alpha = true; });
  webp("profile-turned.webp", [&](TWebpFixture& f) {
    f.Profile = wide;
    // The same one-entry directory as in WriteJpeg, with orientation 6, but starting at the TIFF
    // header without the Exif signature.
    f.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
              3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
  });
  webp("animated.webp", [](TWebpFixture& f) { f.Frames = 2; });
}

// Turns bytes into a string so that headers, payloads and checksums can be joined with plus.
std::string Text(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The files a job leaves in its output folder, by the writers of their headers and records.
void WriteJobFileSeeds(const fs::path& root) {
  using namespace ardentile;
  // FuzzState and FuzzLines hand this same text to their readers as the job's record, so the
  // headers made here match what those expect.
  const std::string& record = fuzz::kJobRecordText;
  // Filler in place of a builder's state: the state file's reader takes it as bytes of a given
  // length. It stays far below the limit of 65536 that FuzzState sets.
  const std::string pyramidState(40, '\x07');
  // The four zero bytes at the end are room for the checksum, which Resealed puts in.
  Save(root / "state" / "empty.state",
       fuzz::Resealed(Text(StateHeader(record, {}, 0)) + std::string(4, '\0')));
  Save(root / "state" / "marked.state",
       fuzz::Resealed(Text(StateHeader(record, {1234, 0xCAFE, 17}, pyramidState.size())) +
                      pyramidState + std::string(4, '\0')));

  // The builder's state after every few lines.
  const TPyramidPlan plan = fuzz::StatePlan();
  // Plan and builder come from the same helpers as in FuzzRestore, so the saved states fit the
  // builder that restores them. The tiles it cuts are dropped.
  TPixelPyramid builder = fuzz::StateBuilder(plan, [](TCutTile&&) {});
  const std::vector<uint8_t> pixels(std::size_t{plan.Width} * fuzz::kStateChannels, 90);
  // Here y is the number of lines already pushed, so the loop runs once past the last line. It
  // saves the untouched builder at 0, then every ninth line, and the finished builder at the full
  // height, where no line is left to push.
  for (uint32_t y = 0; y <= plan.Height; ++y) {
    if (y % 9 == 0 || y == plan.Height)
      Save(root / "restore" / ("after-" + std::to_string(y)), Text(builder.SaveState()));
    if (y < plan.Height) builder.PushLine(pixels.data());
  }

  // Three bytes for the reader's side (lines, values - 1, reseal), then the file.
  const auto lines = [&](uint8_t count, uint8_t values) {
    // The shard number 2 has to equal kShard in FuzzLines.
    std::string file = Text(LinesHeader(record, 2, count));
    for (uint32_t i = 0; i < count * values; ++i) {
      // Small finite numbers, as FuzzLines aborts on anything beyond a million: 18 values run from
      // -3.0 in steps of 1.5 to 22.5.
      const float value = static_cast<float>(i) * 1.5f - 3.0f;
      file.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // FuzzLines takes the first byte modulo 8 and the second modulo 16 plus 1. For 3 lines of 6
    // values the bytes are 3 and 5, which it reads back as 3 and 6; counts above 7 or 16 would not
    // survive. The third byte is 0 because the file already has its checksum.
    return std::string{static_cast<char>(count), static_cast<char>(values - 1), '\0'} +
           fuzz::Resealed(file + std::string(4, '\0'));
  };
  Save(root / "lines" / "three-lines.lines", lines(3, 6));
  Save(root / "lines" / "no-lines.lines", lines(0, 1));

  // The record, a NUL, then a path its file set is asked about.
  TJobRecord panojs{"panojs", "photo", 1000, 300, 256};
  panojs.Quality = 80;
  // The layouts built from pixels record what their plan holds.
  const auto pyramid = [](const char* name, uint32_t width, uint32_t height,
                          const TJobSettings& settings) {
    // The name has to be one FindPixelLayout knows, since the result is dereferenced at once.
    const TPixelLayout& layout = *FindPixelLayout(name);
    TJobRecord made = PyramidJobRecord(layout, layout.Plan(width, height, settings), "", false);
    made.Image = "photo";
    return made;
  };
  TJobSettings iiifSettings;
  iiifSettings.TileSize = 16;
  iiifSettings.Format = "png";
  iiifSettings.Chroma = TChroma::Full444;
  iiifSettings.Background = {0, 10, 255};
  // An id with a byte the record escapes.
  iiifSettings.LayoutValues = {{"iiif-version", "2"}, {"iiif-id", "https://example.org/a%b"}};
  TJobRecord dzi = pyramid("dzi", 5000, 70, TJobSettings{});
  dzi.Shards = 3;
  // Each path follows the naming of its record's layout, so that mutation starts from questions
  // close to real ones.
  const std::pair<TJobRecord, std::string> records[] = {
      {panojs, "img/photo_1_2_3.jpg"},
      {TJobRecord{"zoomify", "photo", 600, 300, 256}, "img/TileGroup0/1-2-1.jpg"},
      {TJobRecord{"deepzoom", "photo", 600, 300, 512}, "photo_files/9/1_0.jpg"},
      {pyramid("iiif", 600, 300, iiifSettings), "0,0,16,16/16,16/0/default.png"},
      {dzi, "photo_files/12/3_0.jpeg.part"},
      {pyramid("xyz", 700, 700, TJobSettings{}), "2/1/3.png"},
  };
  int n = 0;
  // The NUL is made as a string of length 1, because a literal holding only a NUL would append
  // nothing. FuzzRecord splits its input at the first one.
  for (const auto& [seed, path] : records)
    Save(root / "record" / ("record-" + std::to_string(n++)),
         FormatJobRecord(seed) + std::string(1, '\0') + path);
}

}  // namespace

// HEVC and AV1 files written by libheif's own encoders: 8 bits, and 10 bits with alpha.
void WriteHeif(const fs::path& path, heif_compression_format compression, int bits, bool alpha) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  // Each step runs only if those before it worked. When libheif has no encoder for the format, no
  // file is written and the program goes on with the other seeds.
  bool made =
      heif_context_get_encoder_for_format(context, compression, &encoder).code == heif_error_Ok &&
      heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_444, &image).code ==
          heif_error_Ok;
  const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B,
                                   heif_channel_Alpha};
  for (uint32_t c = 0; made && c < (alpha ? 4u : 3u); ++c) {
    made = heif_image_add_plane(image, channels[c], kWidth, kHeight, bits).code == heif_error_Ok;
    int stride = 0;
    uint8_t* plane = made ? heif_image_get_plane(image, channels[c], &stride) : nullptr;
    for (uint32_t y = 0; plane != nullptr && y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        // Rows are found by the stride libheif reports, which may be larger than the bytes of a
        // row.
        uint8_t* at = plane + y * static_cast<uint32_t>(stride);
        const uint8_t v = Sample(x, y, c);
        if (bits == 8) {
          at[x] = v;
        } else {
          // At 10 bits a sample takes two bytes, low byte first, and holds the 8-bit value times
          // 4. 171 becomes 684, or 0x2AC: low byte 0xAC, high byte 171 >> 6 = 2. Alpha becomes
          // 1020, just short of the full 1023.
          at[2 * x] = static_cast<uint8_t>(v << 2);
          at[2 * x + 1] = static_cast<uint8_t>(v >> 6);
        }
      }
  }
  if (made) {
    heif_encoder_set_lossy_quality(encoder, 50);
    if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok)
      heif_context_write_to_file(context, path.c_str());
  }
  // Both pointers stay null until their object exists, so this clean-up serves every way through
  // the function.
  if (image != nullptr) heif_image_release(image);
  if (encoder != nullptr) heif_encoder_release(encoder);
  heif_context_free(context);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  TIFFSetWarningHandler(nullptr);
  const fs::path root = argv[1];
  // The folders are made before anything is written, because the writers below do not create them.
  for (const char* target : {"kro", "tiff", "archive", "raster", "png", "jpeg", "jp2", "webp",
                             "icc", "state", "lines", "record", "restore", "heif", "slide"})
    fs::create_directories(root / target);

  // Fields go by position, so a row spells out each one up to the last it changes. Samples have to
  // suit the photometric kind, such as 4 for CMYK and 1 for a palette. The OME row has three
  // directories of one 16-bit sample, as its description says.
  const TTiffSeed tiffs[] = {
      {"strips"},
      {"lzw", COMPRESSION_LZW},
      {"deflate", COMPRESSION_ADOBE_DEFLATE},
      {"packbits", COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, 4},
      {"jpeg-ycbcr", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR},
      {"jpeg-ycbcr-tiled", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 8, false, true},
      {"jpeg-rgb", COMPRESSION_JPEG},
      {"tiled", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, false, true},
      {"tiled-separate-lzw", COMPRESSION_LZW, PHOTOMETRIC_RGB, 4, 8, true, true},
      {"separate", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, true},
      {"bigtiff-deflate", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, 8, false, false, true},
      {"cmyk", COMPRESSION_NONE, PHOTOMETRIC_SEPARATED, 4},
      {"cmyk-tiled", COMPRESSION_PACKBITS, PHOTOMETRIC_SEPARATED, 4, 8, false, true},
      {"sixteen-bits", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 16},
      {"grey", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1},
      {"grey-alpha-16", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 2, 16},
      {"min-is-white", COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1},
      {"palette", COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 1},
      {"cmyk-16", COMPRESSION_NONE, PHOTOMETRIC_SEPARATED, 4, 16},
      {"cielab", COMPRESSION_LZW, PHOTOMETRIC_CIELAB, 3},
      {"icclab-16", COMPRESSION_NONE, PHOTOMETRIC_ICCLAB, 3, 16},
      {"bilevel-g4", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1},
      {"bilevel-g3-tiled", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISBLACK, 1, 1, false, true},
      {"grey-2", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 1, 2},
      {"palette-4", COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 1, 4},
      {"rgb-4-separate", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 4, true},
      {"signed-16", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 16, false, false, false,
       SAMPLEFORMAT_INT},
      {"unsigned-32-tiled", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, 32, false, true, false},
      {"float-32", COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, 32, false, false, false,
       SAMPLEFORMAT_IEEEFP},
      {"double-separate", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 2, 64, true, false, false,
       SAMPLEFORMAT_IEEEFP},
      {"pages", COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, 3, 8, false, false, false, SAMPLEFORMAT_UINT,
       3},
      {"ome-channels", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 16, false, false, false,
       SAMPLEFORMAT_UINT, 3, kOmeXml},
  };
  for (const auto& seed : tiffs) WriteTiff(root / "tiff", seed);
  // Pairs with heif_deinit at the end of main, after the last use of libheif.
  heif_init(nullptr);
  WriteHeif(root / "heif" / "hevc.heic", heif_compression_HEVC, 8, false);
  WriteHeif(root / "heif" / "av1.avif", heif_compression_AV1, 8, false);
  WriteHeif(root / "heif" / "hevc-10-alpha.heic", heif_compression_HEVC, 10, true);
  for (const bool jpeg : {false, true}) {
    ardentile::test::TAperioSlide slide;
    slide.Width = jpeg ? 150 : 70;
    slide.Height = 64;
    slide.Jpeg = jpeg;
    slide.Pixel = [](uint32_t x, uint32_t y) {
      return std::array<uint8_t, 3>{Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2)};
    };
    ardentile::test::WriteAperioSlide((root / "slide" / (jpeg ? "jpeg.svs" : "rgb.svs")).string(),
                                      slide);
  }

  // Five by three pixels of four channels make 60 bytes.
  std::string pixels;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      for (uint32_t c = 0; c < 4; ++c) pixels += static_cast<char>(Sample(x, y, c));
  Save(root / "kro" / "eight-bits.kro", KroHeader(5, 3, 8) + pixels);
  // Two bytes a sample need 120 bytes, so the same 60 are written twice.
  Save(root / "kro" / "sixteen-bits.kro", KroHeader(5, 3, 16) + pixels + pixels);
  // A line is 20 bytes, so 27 leave the file ending 7 bytes into its second line.
  Save(root / "kro" / "cut-short.kro", KroHeader(5, 3, 8) + pixels.substr(0, 27));

  using ardentile::PackViewerEntry;
  Save(root / "archive" / "one-file.z",
       PackViewerEntry("", "PanoJS.html", "<html>page</html>\r\n"));
  // An archive is its entries one after the other with nothing between. These cover a nested
  // folder, a longer repetitive text and a file without content.
  Save(root / "archive" / "nested.z", PackViewerEntry("js\\lib\\", "viewer.js", "var v = 1;") +
                                          PackViewerEntry("css", "v.css", std::string(300, 'x')) +
                                          PackViewerEntry("", "OpenZoom.html", ""));
  Save(root / "archive" / "empty.z", "");

  std::vector<uint8_t> image;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (uint32_t c = 0; c < 3; ++c) image.push_back(Sample(x, y, c));
  for (const int quality : {10, 90}) {
    const auto jpeg = ardentile::EncodeJpeg(image.data(), kWidth, kHeight,
                                            ardentile::TJpegPixelOrder::RGB, JpegAt(quality));
    Save(root / "raster" / ("tile-q" + std::to_string(quality) + ".jpg"),
         std::string(jpeg.begin(), jpeg.end()));
  }
  // Only the first three bytes of the image are used, taken as blue, green and red.
  const auto one =
      ardentile::EncodeJpeg(image.data(), 1, 1, ardentile::TJpegPixelOrder::BGR, JpegAt(50));
  Save(root / "raster" / "one-pixel.jpg", std::string(one.begin(), one.end()));

  // The path is set by the build. Without the file the CMYK JPEG goes without its profile, and no
  // CMYK seed is written for the icc target.
  const std::vector<uint8_t> cmyk = ReadFile(ARDENTILE_CMYK_PROFILE);
  const TPngSeed pngs[] = {
      {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8},
      {"rgba16", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16},
      {"grey2", SPNG_COLOR_TYPE_GRAYSCALE, 2},
      {"grey-alpha8", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8},
      {"palette4-transparent", SPNG_COLOR_TYPE_INDEXED, 4, false, true},
      {"interlaced", SPNG_COLOR_TYPE_TRUECOLOR, 8, true},
      {"wide-profile", SPNG_COLOR_TYPE_TRUECOLOR, 8, false, false, true},
  };
  for (const auto& seed : pngs) WritePng(root / "png", seed);
  // Orientation 6 is a quarter turn, so that a reader which applies it gets 20 by 24 pixels;
  // orientation 2 is a mirror image of the same size.
  const TJpegSeed jpegs[] = {
      {"rgb", JCS_RGB, 3},
      {"grey", JCS_GRAYSCALE, 1},
      {"cmyk-profile", JCS_CMYK, 4, false, 0, true},
      {"progressive", JCS_RGB, 3, true},
      {"turned", JCS_RGB, 3, false, 6},
      {"mirrored-progressive", JCS_RGB, 3, true, 2, true},
  };
  for (const auto& seed : jpegs) WriteJpeg(root / "jpeg", seed, cmyk);
  const std::vector<uint8_t> srgb = SrgbProfile(), wide = WideProfile();
  Save(root / "icc" / "srgb.icc", std::string(srgb.begin(), srgb.end()));
  Save(root / "icc" / "wide.icc", std::string(wide.begin(), wide.end()));
  if (!cmyk.empty()) Save(root / "icc" / "cmyk.icc", std::string(cmyk.begin(), cmyk.end()));
  WriteCodecSeeds(root, wide);
  WriteJobFileSeeds(root);
  heif_deinit();
  return 0;
}
