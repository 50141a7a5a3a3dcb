/*
 * Gives the tests temporary folders, whole-file reads and writes, child processes, shell commands,
 * thread counts and generated images. The TIFF and KRO writers draw on TestPixel, a colour
 * computed from the position alone, so a test can work out an expected pixel without keeping the
 * picture. DecodeJpeg turns a written tile back into RGB for that comparison.
 */
#include "tests/TestSupport.h"

#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace ardentile::test {

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("ardentile-test-" + std::to_string(random() % 1000000000000ULL));
    // False means the folder exists already, so a taken name leads to another draw instead of two
    // tests sharing a folder. Other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Removal needs the owner's rights on the folder, which a test may have taken away. Both calls
  // report through an error code, since an exception leaving a destructor would end the process.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::folder() const {
  return path_.string() + static_cast<char>(std::filesystem::path::preferred_separator);
}

ChildRun RunInChild(const std::function<bool()>& work) {
  // Text still buffered would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The child leaves through _exit, so the exit handlers and static destructors it shares with the
  // parent do not run twice.
  if (child == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  // A failed fork, a failed wait or a death by signal gives the defaults: not passed, peak -1.
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return {};
  return {WEXITSTATUS(status) == 0, usage.ru_maxrss / 1024};  // KiB on Linux
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), root).generic_string()] =
          ReadBytes(entry.path());
  return files;
}

std::size_t ThreadsNow() {
  std::error_code error;
  std::size_t count = 0;
  // Linux lists one entry here for each thread. Threads may end during the walk, so errors stop
  // the count instead of throwing.
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
       !error && task != end; task.increment(error))
    ++count;
  return count;
}

ThreadPeak::ThreadPeak() {
  // Counted before the watcher exists, so nothing is taken off here; the loop subtracts one for
  // the watcher itself.
  most_ = ThreadsNow();
  watcher_ = std::thread([this] {
    while (!stop_) {
      const std::size_t now = ThreadsNow() - 1;
      // After this start only the watcher writes most_, so comparing first and storing afterwards
      // loses no update.
      if (now > most_) most_ = now;
    }
  });
}

ThreadPeak::~ThreadPeak() {
  // The flag comes before the join, or the loop would never end and the join would wait forever.
  stop_ = true;
  watcher_.join();
}

}  // namespace ardentile::test

#include <tiffio.h>

#include <algorithm>
#include <cmath>

#include "raster/RasterImage.h"

namespace ardentile::test {

TJobSettings TileJob(const std::filesystem::path& input, const std::string& outputFolder,
                     TViewerLayout layout, uint32_t tileSize) {
  // The layout's enum value is the index, so this order must follow TViewerLayout's.
  static const char* const names[] = {"panojs", "zoomify", "deepzoom", "none"};
  TJobSettings settings;
  settings.Input = input;
  settings.Output = outputFolder;
  settings.Layout = names[static_cast<int>(layout)];
  settings.TileSize = tileSize;
  settings.Quality = 90;
  settings.Filter = 0;
  settings.AssetFolder = ARDENTILE_BINARY_DIR;
  return settings;
}

bool FakeHost::SawStatus(const std::string& text) const {
  return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
}

Rgb TestPixel(uint32_t x, uint32_t y) {
  // Red climbs by 255 over 700 columns, green by 255 over 500 rows, blue by 1 for every 4 steps of
  // x + y, and each wraps past 255. Pixel (350, 250) is 127, 127, 150.
  return Rgb{static_cast<uint8_t>((x * 255) / 700 % 256),
             static_cast<uint8_t>((y * 255) / 500 % 256),
             static_cast<uint8_t>(((x + y) / 4) % 256)};
}

void WriteTestTiff(const std::filesystem::path& path, uint32_t width, uint32_t height, int channels,
                   bool tiled, const std::function<Rgb(uint32_t x, uint32_t y)>& pixel) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path.string());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (channels == 4) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // With a single channel the grey value is the pixel's red.
  auto sample = [&](uint32_t x, uint32_t y, int c) -> uint8_t {
    const Rgb p = pixel ? pixel(x, y) : TestPixel(x, y);
    return c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : 255;
  };
  if (tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(16 * 16 * static_cast<std::size_t>(channels));
    // Edge tiles are filled whole, so a pixel function given by the caller is also asked for
    // positions outside the image: a 20 by 20 image has four tiles and samples up to (31, 31).
    for (uint32_t ty = 0; ty < height; ty += 16)
      for (uint32_t tx = 0; tx < width; tx += 16) {
        for (uint32_t y = 0; y < 16; ++y)
          for (uint32_t x = 0; x < 16; ++x)
            for (int c = 0; c < channels; ++c)
              tile[(y * 16 + x) * channels + c] = sample(tx + x, ty + y, c);
        TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
      }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<uint8_t> line(static_cast<std::size_t>(width) * channels);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) line[x * channels + c] = sample(x, y, c);
      TIFFWriteScanline(tiff, line.data(), y, 0);
    }
  }
  // Closing writes the directory, without which the file cannot be read.
  TIFFClose(tiff);
}

std::string KroHeader(uint32_t width, uint32_t height, uint32_t bits, uint32_t samples,
                      uint8_t version) {
  std::string header = "KRO";
  header += static_cast<char>(version);
  // Each field takes four bytes, highest first: a width of 300 becomes 00 00 01 2C. With the three
  // letters and the version the header is 20 bytes long.
  for (uint32_t field : {width, height, bits, samples})
    for (int shift = 24; shift >= 0; shift -= 8)
      header += static_cast<char>((field >> shift) & 0xFF);
  return header;
}

std::string EncodeRgbPng(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  // Must be set before encoding, as spng_get_png_buffer works only with the encoder's own buffer.
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{width, height, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  spng_set_ihdr(context, &header);
  spng_encode_image(context, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int error = 0;
  void* bytes = spng_get_png_buffer(context, &size, &error);
  std::string png(static_cast<const char*>(bytes), bytes != nullptr ? size : 0);
  // The buffer belongs to the caller once fetched; freeing the context does not release it.
  std::free(bytes);
  spng_ctx_free(context);
  return png;
}

void WriteTestKro(const std::filesystem::path& path, uint32_t width, uint32_t height,
                  uint32_t linesStored) {
  // The header states the full height whatever linesStored is, so a height of 100 with 60 lines
  // stored makes a file that is cut short.
  std::string bytes = KroHeader(width, height, 8, 4);
  for (uint32_t y = 0; y < linesStored; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb p = TestPixel(x, y);
      bytes += static_cast<char>(p.r);
      bytes += static_cast<char>(p.g);
      bytes += static_cast<char>(p.b);
      bytes += static_cast<char>(0x7F);
    }
  WriteBytes(path, bytes);
}

bool DecodeJpeg(const std::filesystem::path& path, int& width, int& height,
                std::vector<uint8_t>& rgb) {
  RasterImage image;
  // Both ways LoadRaster can fail, a false result and a TFailure, become false here, with the
  // caller's width, height and rgb left as they were.
  try {
    if (!LoadRaster(path.string(), image)) return false;
  } catch (const TFailure&) {
    return false;
  }
  width = image.Width;
  height = image.Height;
  rgb.resize(image.Bits.size());
  // Bits holds blue first, so the outer two bytes of each triple change places.
  for (std::size_t i = 0; i + 2 < image.Bits.size(); i += 3) {
    rgb[i] = image.Bits[i + 2];
    rgb[i + 1] = image.Bits[i + 1];
    rgb[i + 2] = image.Bits[i];
  }
  return true;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // This is the wait status, not the exit code: on Linux a command that exits with 1 shows as
    // 256. If the pipe cannot be opened there is no exit line and the result is empty.
    out += "\nexit " + std::to_string(::pclose(pipe));
  }
  return out;
}

}  // namespace ardentile::test
