#pragma once

#include <atomic>
#include <cstddef>

namespace ardentile::test {

// Makes `operator new` fail on demand in a test program linked with FailingAllocator.cpp, on
// every thread, while an object of this class lives. Of the allocations of at least
// `minBytes`, the first `succeeding` are served; after that one fails (`once`) or every one
// does, as when memory runs short and stays so.
class TFailingAllocations {
 public:
  TFailingAllocations(std::size_t succeeding, std::size_t minBytes, bool once);
  ~TFailingAllocations();
  TFailingAllocations(const TFailingAllocations&) = delete;
  TFailingAllocations& operator=(const TFailingAllocations&) = delete;

  // The allocations of at least `minBytes` asked for so far, and how many of them failed.
  std::size_t Asked() const;
  std::size_t Failed() const;
};

}  // namespace ardentile::test
