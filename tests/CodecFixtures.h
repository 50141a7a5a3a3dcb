#pragma once

// Small JPEG 2000 and WebP files written by openjpeg's and libwebp's own encoders, for the
// readers' tests and the fuzz targets' seeds. The pixels come from a function of (x, y,
// component), so a test knows what every decoded pixel must be.
#include <lcms2.h>
#include <openjpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace ardentile::test {

// A wide-gamut RGB profile (the P3 primaries, gamma 2.2), written by LittleCMS: one whose
// conversion to sRGB shows.
inline std::vector<uint8_t> WideProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

using TSampleOf = std::function<int32_t(uint32_t x, uint32_t y, uint32_t component)>;

struct TJp2Fixture {
  uint32_t Width = 40;
  uint32_t Height = 30;
  uint32_t Components = 3;
  uint32_t Precision = 8;
  bool Signed = false;
  bool Boxed = true;    // a JP2 file, else a bare codestream
  uint32_t Tile = 0;    // tiles of Tile × Tile; 0 for one tile
  uint32_t Origin = 0;  // the image and its tile grid start this far into the reference grid
  uint32_t Chroma = 1;  // the second and third components' subsampling
  bool Alpha = false;   // the last component is alpha (a channel definition)
  OPJ_COLOR_SPACE Space = OPJ_CLRSPC_UNSPECIFIED;
  std::vector<uint8_t> Profile;
  std::vector<uint8_t> Palette;  // 8-bit RGB entries that the one component's samples index
};

inline void PutBig32(std::string& bytes, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

inline std::string Box(const char* type, const std::string& payload) {
  std::string box(4, '\0');
  PutBig32(box, 0, static_cast<uint32_t>(8 + payload.size()));
  return box + type + payload;
}

// openjpeg 2.5.0 writes neither a profile (its encoder asserts) nor a palette, so the JP2
// file's colour box is swapped for `colour` (or kept when empty) with `more` boxes after it,
// and its header box grows by the difference.
inline bool ChangeHeaderBoxes(const std::filesystem::path& path, std::string colour,
                              const std::string& more) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t header = bytes.find("jp2h"), at = bytes.find("colr");
  if (header == std::string::npos || at == std::string::npos || header < 4 || at < 4) return false;
  const auto big32 = [&](std::size_t from) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[from + i]);
    return v;
  };
  const uint32_t oldSize = big32(at - 4);
  if (colour.empty()) colour = bytes.substr(at - 4, oldSize);
  const std::string boxes = colour + more;
  PutBig32(bytes, header - 4, big32(header - 4) - oldSize + static_cast<uint32_t>(boxes.size()));
  bytes.replace(at - 4, oldSize, boxes);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

// A colour box of method 2: a restricted ICC profile.
inline std::string ProfileBox(const std::vector<uint8_t>& profile) {
  return Box("colr", std::string{2, 0, 0} + std::string(profile.begin(), profile.end()));
}

// A palette of 8-bit RGB entries for the one component, and the map that applies it.
inline std::string PaletteBoxes(const std::vector<uint8_t>& rgb) {
  std::string palette(2, '\0');
  palette[0] = static_cast<char>(rgb.size() / 3 >> 8);
  palette[1] = static_cast<char>(rgb.size() / 3);
  palette += std::string{3, 7, 7, 7};  // three columns of 8 bits
  palette.append(rgb.begin(), rgb.end());
  std::string map;
  for (char column = 0; column < 3; ++column) map += std::string{0, 0, 1, column};
  return Box("pclr", palette) + Box("cmap", map);
}

// Lossless (the reversible wavelet), so decoded samples are exactly those written.
inline bool WriteJp2(const std::filesystem::path& path, const TJp2Fixture& f,
                     const TSampleOf& sample) {
  std::vector<opj_image_cmptparm_t> parameters(f.Components);
  for (uint32_t c = 0; c < f.Components; ++c) {
    const uint32_t step = c == 1 || c == 2 ? f.Chroma : 1;
    opj_image_cmptparm_t& p = parameters[c];
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = step;
    p.x0 = p.y0 = (f.Origin + step - 1) / step;
    p.w = (f.Origin + f.Width + step - 1) / step - p.x0;
    p.h = (f.Origin + f.Height + step - 1) / step - p.y0;
    p.prec = f.Precision;
    p.sgnd = f.Signed ? 1 : 0;
  }
  opj_image_t* image = opj_image_create(f.Components, parameters.data(), f.Space);
  if (image == nullptr) return false;
  image->x0 = image->y0 = f.Origin;
  image->x1 = f.Origin + f.Width;
  image->y1 = f.Origin + f.Height;
  for (uint32_t c = 0; c < f.Components; ++c) {
    opj_image_comp_t& comp = image->comps[c];
    comp.alpha = f.Alpha && c + 1 == f.Components ? 1 : 0;
    for (uint32_t y = 0; y < comp.h; ++y)
      for (uint32_t x = 0; x < comp.w; ++x)
        comp.data[y * comp.w + x] =
            sample((comp.x0 + x) * comp.dx - f.Origin, (comp.y0 + y) * comp.dy - f.Origin, c);
  }
  opj_cparameters_t settings;
  opj_set_default_encoder_parameters(&settings);
  settings.tcp_numlayers = 1;
  settings.tcp_rates[0] = 0;
  settings.cp_disto_alloc = 1;
  settings.numresolution = 3;
  settings.tcp_mct = f.Components >= 3 && f.Chroma == 1 && f.Space != OPJ_CLRSPC_SYCC ? 1 : 0;
  if (f.Tile > 0) {
    settings.tile_size_on = OPJ_TRUE;
    settings.cp_tdx = settings.cp_tdy = static_cast<int>(f.Tile);
    // The grid starts before the image, so that its first tiles are cut.
    settings.cp_tx0 = settings.cp_ty0 = static_cast<int>(f.Origin >= 3 ? f.Origin - 3 : 0);
  }
  opj_codec_t* codec = opj_create_compress(f.Boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  const bool written = codec != nullptr && stream != nullptr &&
                       opj_setup_encoder(codec, &settings, image) &&
                       opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                       opj_end_compress(codec, stream);
  if (stream != nullptr) opj_stream_destroy(stream);
  if (codec != nullptr) opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!written || (f.Profile.empty() && f.Palette.empty())) return written;
  return ChangeHeaderBoxes(path, f.Profile.empty() ? "" : ProfileBox(f.Profile),
                           f.Palette.empty() ? "" : PaletteBoxes(f.Palette));
}

struct TWebpFixture {
  uint32_t Width = 40;
  uint32_t Height = 30;
  bool Alpha = false;
  bool Lossless = true;
  std::vector<uint8_t> Profile;
  std::vector<uint8_t> Exif;
  uint32_t Frames = 1;  // more than one: an animation, frame n's samples offset by 40 n
  // An animation whose frames (Width × Height) lie this far inside a larger canvas; even.
  uint32_t Margin = 0;
};

inline std::vector<uint8_t> WebpPixels(const TWebpFixture& f, const TSampleOf& sample,
                                       uint32_t frame) {
  std::vector<uint8_t> pixels(std::size_t{f.Width} * f.Height * 4);
  for (uint32_t y = 0; y < f.Height; ++y)
    for (uint32_t x = 0; x < f.Width; ++x)
      for (uint32_t c = 0; c < 4; ++c)
        pixels[(std::size_t{y} * f.Width + x) * 4 + c] = static_cast<uint8_t>(
            c == 3 && !f.Alpha ? 255 : sample(x, y, c) + (c < 3 ? 40 * frame : 0));
  return pixels;
}

inline bool SaveWebpData(const std::filesystem::path& path, const WebPData& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.bytes), static_cast<std::streamsize>(data.size));
  return static_cast<bool>(out);
}

// Frames placed by libwebpmux, each at the margin inside the canvas.
inline bool WritePlacedFrames(const std::filesystem::path& path, const TWebpFixture& f,
                              const TSampleOf& sample) {
  WebPMux* mux = WebPMuxNew();
  bool written = mux != nullptr;
  for (uint32_t frame = 0; frame < f.Frames && written; ++frame) {
    const std::vector<uint8_t> pixels = WebpPixels(f, sample, frame);
    uint8_t* encoded = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGBA(pixels.data(), static_cast<int>(f.Width), static_cast<int>(f.Height),
                               static_cast<int>(f.Width * 4), &encoded);
    WebPMuxFrameInfo info{};
    info.bitstream = {encoded, size};
    info.x_offset = info.y_offset = static_cast<int>(f.Margin);
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    written = size > 0 && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
    WebPFree(encoded);
  }
  const WebPMuxAnimParams animation{0xFF00FF00, 0};  // an opaque green the decoders pass over
  WebPData data;
  WebPDataInit(&data);
  written = written && WebPMuxSetAnimationParams(mux, &animation) == WEBP_MUX_OK &&
            WebPMuxSetCanvasSize(mux, static_cast<int>(f.Width + 2 * f.Margin),
                                 static_cast<int>(f.Height + 2 * f.Margin)) == WEBP_MUX_OK &&
            WebPMuxAssemble(mux, &data) == WEBP_MUX_OK && SaveWebpData(path, data);
  WebPDataClear(&data);
  if (mux != nullptr) WebPMuxDelete(mux);
  return written;
}

inline bool WriteAnimatedWebp(const std::filesystem::path& path, const TWebpFixture& f,
                              const TSampleOf& sample) {
  if (f.Margin > 0) return WritePlacedFrames(path, f, sample);
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder =
      WebPAnimEncoderNew(static_cast<int>(f.Width), static_cast<int>(f.Height), &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  bool written = encoder != nullptr;
  for (uint32_t frame = 0; frame < f.Frames && written; ++frame) {
    std::vector<uint8_t> pixels = WebpPixels(f, sample, frame);
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = static_cast<int>(f.Width);
    picture.height = static_cast<int>(f.Height);
    written = WebPPictureImportRGBA(&picture, pixels.data(), static_cast<int>(f.Width * 4)) &&
              WebPAnimEncoderAdd(encoder, &picture, static_cast<int>(frame * 100), &config);
    WebPPictureFree(&picture);
  }
  WebPData data;
  WebPDataInit(&data);
  written = written &&
            WebPAnimEncoderAdd(encoder, nullptr, static_cast<int>(f.Frames * 100), nullptr) &&
            WebPAnimEncoderAssemble(encoder, &data) && SaveWebpData(path, data);
  WebPDataClear(&data);
  if (encoder != nullptr) WebPAnimEncoderDelete(encoder);
  return written;
}

// A still picture, with its profile and EXIF chunks put in by libwebpmux.
inline bool WriteWebp(const std::filesystem::path& path, const TWebpFixture& f,
                      const TSampleOf& sample) {
  if (f.Frames > 1) return WriteAnimatedWebp(path, f, sample);
  const std::vector<uint8_t> pixels = WebpPixels(f, sample, 0);
  uint8_t* encoded = nullptr;
  const int stride = static_cast<int>(f.Width * 4);
  const int width = static_cast<int>(f.Width), height = static_cast<int>(f.Height);
  const std::size_t size =
      f.Lossless ? WebPEncodeLosslessRGBA(pixels.data(), width, height, stride, &encoded)
                 : WebPEncodeRGBA(pixels.data(), width, height, stride, 90, &encoded);
  if (size == 0) return false;
  WebPMux* mux = WebPMuxNew();
  const WebPData image{encoded, size};
  bool written = WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK;
  if (!f.Profile.empty()) {
    const WebPData profile{f.Profile.data(), f.Profile.size()};
    written = written && WebPMuxSetChunk(mux, "ICCP", &profile, 1) == WEBP_MUX_OK;
  }
  if (!f.Exif.empty()) {
    const WebPData exif{f.Exif.data(), f.Exif.size()};
    written = written && WebPMuxSetChunk(mux, "EXIF", &exif, 1) == WEBP_MUX_OK;
  }
  WebPData data;
  WebPDataInit(&data);
  written = written && WebPMuxAssemble(mux, &data) == WEBP_MUX_OK && SaveWebpData(path, data);
  WebPDataClear(&data);
  WebPMuxDelete(mux);
  WebPFree(encoded);
  return written;
}

}  // namespace ardentile::test
