/*
 * Replaces the program's global operator new and delete with versions built on malloc and free,
 * and lets a TFailingAllocations object make chosen allocations fail. Its constructor sets the
 * limits and arms them; until the destructor disarms, ShouldFail counts and judges the allocations
 * that are large enough. The state is shared by all threads and objects, so a second object alive
 * at the same time would reset the first one's counts and, on its end, disarm both.
 */
#include "tests/FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace ardentile::test {
namespace {

// Plain values only: operator new must not allocate to decide.
std::atomic<bool> gArmed{false};
// These are constant-initialized, so allocations made by static initializers elsewhere already
// find failing switched off.
std::atomic<bool> gOnce{false};
std::atomic<std::size_t> gMinBytes{0};
std::atomic<std::size_t> gSucceeding{0};
std::atomic<std::size_t> gAsked{0};
std::atomic<std::size_t> gFailed{0};

bool ShouldFail(std::size_t bytes) {
  if (!gArmed.load(std::memory_order_relaxed) || bytes < gMinBytes.load()) return false;
  // fetch_add gives each counted allocation its own index, even across threads. With `succeeding`
  // 2, indexes 0 and 1 are served and 2 fails; from 3 on they are served again if `once` is set
  // and fail otherwise.
  const std::size_t index = gAsked.fetch_add(1);
  const std::size_t succeeding = gSucceeding.load();
  if (index < succeeding || (gOnce.load() && index > succeeding)) return false;
  gFailed.fetch_add(1);
  return true;
}

void* Allocate(std::size_t bytes, std::size_t alignment) {
  if (ShouldFail(bytes)) return nullptr;
  // malloc(0) may return null, which AllocateOrThrow would take for a failure.
  if (bytes == 0) bytes = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become 128.
  return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t bytes, std::size_t alignment) {
  void* memory = Allocate(bytes, alignment);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

TFailingAllocations::TFailingAllocations(std::size_t succeeding, std::size_t minBytes, bool once) {
  gAsked = 0;
  gFailed = 0;
  gSucceeding = succeeding;
  gMinBytes = minBytes;
  gOnce = once;
  // Armed last, so that no allocation is judged by the limits of an earlier object.
  gArmed = true;
}

TFailingAllocations::~TFailingAllocations() {
  gArmed = false;
}

std::size_t TFailingAllocations::Asked() const {
  return gAsked.load();
}

std::size_t TFailingAllocations::Failed() const {
  return gFailed.load();
}

}  // namespace ardentile::test

// Every form is replaced, so that one allocator serves each new and each delete (a sanitizer
// runtime would otherwise pair our malloc with its own delete).
using ardentile::test::Allocate;
using ardentile::test::AllocateOrThrow;
// Passing this alignment sends the plain forms down the malloc branch of Allocate.
constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t bytes) {
  return AllocateOrThrow(bytes, kPlain);
}
void* operator new[](std::size_t bytes) {
  return AllocateOrThrow(bytes, kPlain);
}
// The nothrow forms are counted and failed like the others, but hand the null to the caller
// instead of throwing.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return Allocate(bytes, kPlain);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return Allocate(bytes, kPlain);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return AllocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return AllocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return Allocate(bytes, static_cast<std::size_t>(alignment));
}
// free takes back memory from both malloc and aligned_alloc, so every delete form can ignore its
// size and alignment arguments.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
