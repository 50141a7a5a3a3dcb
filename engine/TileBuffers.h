#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ardentile {

// Pixel buffers of one size for the tiles under way, mapped from the system and handed
// back for the next tile once a tile is encoded. Tiles are cut on one worker and freed on
// another: from the allocator, each thread's heap would keep the most it ever held, and a
// fresh buffer costs a fault on each of its pages. At most `kept` buffers wait for reuse;
// more given back are unmapped. Safe to call from several threads.
class TTileBuffers : public std::enable_shared_from_this<TTileBuffers> {
 public:
  static std::shared_ptr<TTileBuffers> Make(std::size_t size, std::size_t kept);
  ~TTileBuffers();
  TTileBuffers(const TTileBuffers&) = delete;
  TTileBuffers& operator=(const TTileBuffers&) = delete;

  std::size_t Size() const { return size_; }
  // A buffer of Size() bytes, its contents whatever they were; it comes back here when the
  // last owner lets it go. Throws std::bad_alloc when the system has no memory for it.
  std::shared_ptr<uint8_t[]> Take();

 private:
  TTileBuffers(std::size_t size, std::size_t kept) : size_(size), kept_(kept) {}
  void Give(uint8_t* buffer);

  const std::size_t size_;
  const std::size_t kept_;
  std::mutex mutex_;
  std::vector<uint8_t*> free_;
};

}  // namespace ardentile
