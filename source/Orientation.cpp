/*
 * Finds how a picture is to be turned and where each turned pixel lies in the stored image.
 * ExifOrientation has libexif parse a metadata block and returns a value from 1 to 8, or 0 for a
 * number outside that range, reporting damage separately. StoredPixel works backwards, from a
 * position in the upright picture to the stored one.
 */
#include "source/Orientation.h"

#include <libexif/exif-data.h>
#include <libexif/exif-log.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace ardentile {

// Width and height are those of the stored image. For 5 to 8 the sides are swapped, so x must stay
// below height and y below width, or the unsigned subtractions wrap. With 4 x 3 stored pixels and
// orientation 6, (0, 0) comes from (0, 2), the bottom left corner.
void StoredPixel(int orientation, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                 uint32_t& sx, uint32_t& sy) {
  switch (orientation) {
    case 2:
      sx = width - 1 - x;
      sy = y;
      break;
    case 3:
      sx = width - 1 - x;
      sy = height - 1 - y;
      break;
    case 4:
      sx = x;
      sy = height - 1 - y;
      break;
    case 5:
      sx = y;
      sy = x;
      break;
    case 6:
      sx = y;
      sy = height - 1 - x;
      break;
    case 7:
      sx = width - 1 - y;
      sy = height - 1 - x;
      break;
    case 8:
      sx = width - 1 - y;
      sy = x;
      break;
    default:
      sx = x;
      sy = y;
      break;
  }
}

namespace {

struct TExifFree {
  void operator()(ExifData* data) const { exif_data_unref(data); }
  void operator()(ExifLog* log) const { exif_log_unref(log); }
};

void NoteDamage(ExifLog*, ExifLogCode code, const char*, const char*, va_list, void* damaged) {
  if (code == EXIF_LOG_CODE_CORRUPT_DATA) *static_cast<bool*>(damaged) = true;
}

}  // namespace

TOrientation ExifOrientation(std::span<const uint8_t> exif, bool& damaged) {
  damaged = false;
  static constexpr uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  // libexif finds the TIFF header only after the "Exif" one, which a PNG's eXIf chunk lacks.
  std::vector<uint8_t> block;
  if (exif.size() < sizeof kHeader || std::memcmp(exif.data(), kHeader, sizeof kHeader) != 0) {
    block.assign(std::begin(kHeader), std::end(kHeader));
    block.insert(block.end(), exif.begin(), exif.end());
    exif = block;
  }
  // The size is passed to libexif as an unsigned int, which would cut off a larger one.
  if (exif.size() > UINT32_MAX) {
    damaged = true;
    return {};
  }
  const std::unique_ptr<ExifData, TExifFree> data(exif_data_new());
  const std::unique_ptr<ExifLog, TExifFree> log(exif_log_new());
  if (!data || !log) return {};
  // The log must be attached before loading, since NoteDamage hears of corrupt data while libexif
  // parses.
  exif_log_set_func(log.get(), NoteDamage, &damaged);
  exif_data_log(data.get(), log.get());
  // Left as stored: following the standard, libexif would add the entries it misses.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), exif.data(), static_cast<unsigned int>(exif.size()));
  // libexif gives up on a first directory out of reach without a word: it is left empty.
  if (data->ifd[EXIF_IFD_0] == nullptr || data->ifd[EXIF_IFD_0]->count == 0) damaged = true;
  const ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
      entry->data == nullptr || entry->size < 2)
    return {};
  // The block names its own byte order: bytes 00 06 are 6 in big-endian order but 1536 in
  // little-endian.
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  if (value < 1 || value > 8) damaged = true;
  return TOrientation{value >= 1 && value <= 8 ? value : 0};
}

}  // namespace ardentile
