/*
 * Fingerprints a file by reading a few places in it and folding the bytes into two zlib checksums
 * run side by side, printed as one string of hex digits. Each read must return every byte asked
 * for; the first that falls short ends the work with an empty result, so a file that shrinks
 * meanwhile can give no sample.
 */
#include "layouts/InputSample.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/Fd.h"

namespace ardentile {
namespace {

constexpr uint64_t kEndBytes = uint64_t{64} << 10;
constexpr uint64_t kBlockBytes = uint64_t{4} << 10;
constexpr uint64_t kBlocks = 16;

bool ReadAt(int fd, uint64_t at, uint64_t size, std::vector<uint8_t>& out) {
  out.resize(size);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

std::string InputSample(const std::filesystem::path& input) {
  // Non-blocking: a FIFO under the name is passed over, not waited on.
  const TFd fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const auto size = static_cast<uint64_t>(info.st_size);
  // Two checksums of the same bytes, for 64 bits.
  uLong crc = crc32(0, nullptr, 0);
  uLong adler = adler32(0, nullptr, 0);
  std::vector<uint8_t> bytes;
  const auto take = [&](uint64_t at, uint64_t count) {
    // Clipped at the file's end, so in a 100-byte file both end reads cover the same 100 bytes.
    count = std::min(count, size - std::min(at, size));
    if (!ReadAt(fd.Get(), at, count, bytes)) return false;
    crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
    adler = adler32(adler, bytes.data(), static_cast<uInt>(bytes.size()));
    return true;
  };
  bool read = take(0, kEndBytes) && take(size - std::min(size, kEndBytes), kEndBytes);
  // In a 1,700,000-byte file the blocks start at 100,000, 200,000 and so on to 1,600,000.
  for (uint64_t k = 1; k <= kBlocks && read; ++k)
    read = take(size / (kBlocks + 1) * k, kBlockBytes);
  if (!read) return {};
  char text[17];
  std::snprintf(text, sizeof text, "%08lx%08lx", crc & 0xFFFFFFFFul, adler & 0xFFFFFFFFul);
  return text;
}

}  // namespace ardentile
