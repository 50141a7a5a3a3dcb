/*
 * Finds which TIFF directory holds each channel at the first depth and time, going by the OME-XML
 * text. Expat calls back for each element, and the handlers gather sizes, dimension order and
 * TiffData entries in one state object. Only after the whole text has parsed are those values
 * checked and the channels mapped, so the order of attributes and elements does not affect the
 * arithmetic. Malformed XML, a bad number or an impossible size gives an empty result rather than
 * a partial one.
 */
#include "source/OmeXml.h"

#include <expat.h>

#include <charconv>
#include <cstring>
#include <memory>

namespace ardentile {

namespace {

struct ParserCloser {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserCloser>;

// One TiffData element: planes from (FirstC, FirstZ, FirstT) on, in the dimension order, lie
// in the directories from IFD on.
struct TTiffData {
  // Kept optional because an absent IFD or PlaneCount means something other than 0: the default
  // count of planes depends on whether IFD was given.
  std::optional<uint32_t> ifd, planeCount;
  uint32_t firstC = 0, firstZ = 0, firstT = 0;
  std::string fileName;  // of its UUID; empty for this file
};

// The name without its namespace prefix.
std::string_view LocalName(const XML_Char* name) {
  std::string_view text(name);
  const auto colon = text.rfind(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// The whole text must be a decimal number that fits 32 bits: an empty text, a sign, a space or
// trailing characters give nothing.
std::optional<uint32_t> Number(const XML_Char* text) {
  uint32_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

struct TState {
  int images = 0;
  bool inPixels = false;
  bool hasPixels = false;
  std::string order = "XYCZT";
  TOmeImage image;
  bool channelSeen = false;
  std::vector<TTiffData> data;
  bool inTiffData = false;
  // Set by any unreadable number and never cleared; the callbacks have no result to return, so
  // parsing goes on and the caller looks here afterwards.
  bool bad = false;

  void Start(std::string_view name, const XML_Char** attributes) {
    if (name == "Image") ++images;
    // Elements before the first Image and from the second one on are ignored.
    if (images != 1) return;
    if (name == "Pixels" && !hasPixels) {
      inPixels = hasPixels = true;
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) Pixels(a[0], a[1]);
    } else if (inPixels && name == "Channel" && !channelSeen) {
      // Only the first Channel counts; SamplesPerPixel of later ones is not compared with it.
      channelSeen = true;
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
        if (std::string_view(a[0]) == "SamplesPerPixel") Set(image.SamplesPerPixel, a[1]);
    } else if (inPixels && name == "TiffData") {
      inTiffData = true;
      data.emplace_back();
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) TiffData(a[0], a[1]);
    } else if (inTiffData && name == "UUID") {
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
        if (std::string_view(a[0]) == "FileName") data.back().fileName = a[1];
    }
  }
  void End(std::string_view name) {
    if (name == "Pixels") inPixels = false;
    if (name == "TiffData") inTiffData = false;
  }

  void Set(uint32_t& field, const XML_Char* text) {
    const auto value = Number(text);
    if (!value) bad = true;
    field = value.value_or(0);
  }
  void Pixels(std::string_view key, const XML_Char* value) {
    if (key == "SizeC") Set(image.SizeC, value);
    if (key == "SizeZ") Set(image.SizeZ, value);
    if (key == "SizeT") Set(image.SizeT, value);
    if (key == "DimensionOrder") order = value;
  }
  void TiffData(std::string_view key, const XML_Char* value) {
    TTiffData& d = data.back();
    uint32_t number = 0;
    if (key == "IFD" || key == "PlaneCount") {
      Set(number, value);
      (key == "IFD" ? d.ifd : d.planeCount) = number;
    }
    if (key == "FirstC") Set(d.firstC, value);
    if (key == "FirstZ") Set(d.firstZ, value);
    if (key == "FirstT") Set(d.firstT, value);
  }
};

// The index of plane (c, z, t) in the order the directories hold them; empty for an order
// OME-XML does not have.
std::optional<uint64_t> PlaneIndex(const std::string& order, const TOmeImage& image, uint32_t c,
                                   uint32_t z, uint32_t t) {
  if (order.size() != 5 || order.compare(0, 2, "XY") != 0) return std::nullopt;
  uint64_t index = 0, stride = 1;
  // The axes work like digits, the first letter after XY varying fastest. With XYCZT, 3 channels
  // and 5 depths, plane (2, 1, 0) has index 2 + 1 × 3 = 5.
  for (std::size_t i = 2; i < 5; ++i) {
    const char axis = order[i];
    const uint32_t at = axis == 'C' ? c : axis == 'Z' ? z : axis == 'T' ? t : UINT32_MAX;
    const uint32_t size = axis == 'C'   ? image.PlaneChannels()
                          : axis == 'Z' ? image.SizeZ
                                        : image.SizeT;
    // UINT32_MAX marks a letter that is not C, Z or T; a position past its axis is turned down
    // too.
    if (at == UINT32_MAX || at >= size) return std::nullopt;
    index += at * stride;
    stride *= size;
  }
  return index;
}

// Where each channel's first plane lies, from the TiffData elements (none: plane i in
// directory i).
bool MapChannels(TState& state, std::string_view fileName) {
  TOmeImage& image = state.image;
  const uint64_t planes = uint64_t{image.PlaneChannels()} * image.SizeZ * image.SizeT;
  for (uint32_t c = 0; c < image.PlaneChannels(); ++c) {
    const auto index = PlaneIndex(state.order, image, c, 0, 0);
    if (!index) return false;
    std::optional<uint32_t> directory;
    if (state.data.empty()) directory = static_cast<uint32_t>(*index);
    for (const TTiffData& d : state.data) {
      const auto first = PlaneIndex(state.order, image, d.firstC, d.firstZ, d.firstT);
      // Without PlaneCount, an element with an IFD covers one plane, and one without covers as
      // many as the image has.
      const uint64_t count = d.planeCount.value_or(d.ifd ? 1 : planes);
      // The comparison must come before the subtraction, which is unsigned and would wrap. An
      // element whose first plane is out of range is skipped.
      if (!first || *index < *first || *index - *first >= count) continue;
      if (!d.fileName.empty() && d.fileName != fileName) continue;
      // With IFD 4, FirstC 1 and PlaneCount 2 in XYCZT order, channel 2 lies in directory 4 + (2 -
      // 1) = 5. When several elements cover a plane, the last one wins.
      directory = static_cast<uint32_t>(d.ifd.value_or(0) + (*index - *first));
    }
    image.ChannelDirectories.push_back(directory);
  }
  return true;
}

}  // namespace

std::optional<TOmeImage> ReadOmeXml(std::string_view text, std::string_view fileName) {
  // Spares ordinary descriptions the parser; the second search finds a root element with a
  // namespace prefix.
  if (text.find("<OME") == std::string_view::npos && text.find(":OME") == std::string_view::npos)
    return std::nullopt;
  ParserPtr parser(XML_ParserCreate(nullptr));
  if (!parser) return std::nullopt;
  TState state;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<TState*>(data)->Start(LocalName(name), attributes);
      },
      [](void* data, const XML_Char* name) { static_cast<TState*>(data)->End(LocalName(name)); });
  // Expat takes the length as an int, so the size is checked before the cast.
  if (text.size() > static_cast<std::size_t>(INT32_MAX) ||
      XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
    return std::nullopt;
  TOmeImage& image = state.image;
  // The order matters: SamplesPerPixel is known not to be 0 before anything divides by it, and the
  // limits keep the 64-bit plane count in MapChannels from overflowing.
  if (!state.hasPixels || state.bad || image.SizeC == 0 || image.SizeZ == 0 || image.SizeT == 0 ||
      uint64_t{image.SizeZ} * image.SizeT > UINT32_MAX || image.SamplesPerPixel == 0 ||
      image.SizeC % image.SamplesPerPixel != 0 || image.PlaneChannels() > 65535 ||
      !MapChannels(state, fileName))
    return std::nullopt;
  return image;
}

}  // namespace ardentile
