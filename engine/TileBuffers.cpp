/*
 * Recycles equally sized memory mappings through a free list guarded by a mutex. Take reuses a
 * listed buffer or maps a new one, and the deleter of the pointer it returns leads back to Give,
 * which lists the buffer again or unmaps it.
 */
#include "engine/TileBuffers.h"

#include <sys/mman.h>

#include <new>

namespace ardentile {

std::shared_ptr<TTileBuffers> TTileBuffers::Make(std::size_t size, std::size_t kept) {
  std::shared_ptr<TTileBuffers> buffers(new TTileBuffers(size, kept));
  // Giving back, from a tile's deleter, never allocates.
  buffers->free_.reserve(kept);
  return buffers;
}

// The deleter of each buffer handed out owns a reference to this object, so none is still in use
// here.
TTileBuffers::~TTileBuffers() {
  for (uint8_t* buffer : free_) ::munmap(buffer, size_);
}

std::shared_ptr<uint8_t[]> TTileBuffers::Take() {
  uint8_t* buffer = nullptr;
  {
    std::lock_guard hold(mutex_);
    if (!free_.empty()) {
      buffer = free_.back();
      free_.pop_back();
    }
  }
  if (buffer == nullptr) {
    void* mapped =
        ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A size of zero ends here too, since mmap refuses it.
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    buffer = static_cast<uint8_t*>(mapped);
  }
  try {
    return std::shared_ptr<uint8_t[]>(
        buffer, [self = shared_from_this()](uint8_t* given) { self->Give(given); });
  } catch (...) {
    Give(buffer);
    throw;
  }
}

void TTileBuffers::Give(uint8_t* buffer) {
  {
    std::lock_guard hold(mutex_);
    if (free_.size() < kept_) {
      free_.push_back(buffer);
      return;
    }
  }
  ::munmap(buffer, size_);
}

}  // namespace ardentile
