#pragma once
// A per-thread cache of small memory blocks in front of malloc, for bexo-tag's reading threads.
//
// Reading a file makes and frees a few hundred small blocks. glibc's own per-thread cache holds seven
// blocks of a size; beyond them malloc and free take the arena's lock, which a process with several
// threads pays on every such call (and one with a single thread does not). This cache keeps up to
// kMaxPerClass blocks of each 16-byte size class up to kMaxSize bytes for the thread that freed them.

#include <cstddef>

namespace bexo::cli {

class TBlockCache {
 public:
  static constexpr size_t kGranule = 16;
  static constexpr size_t kClasses = 64;  // blocks of 16 .. 1,024 bytes
  static constexpr size_t kMaxSize = kGranule * kClasses;
  static constexpr unsigned kMaxPerClass = 1024;

  TBlockCache() = default;
  // Gives every cached block back to malloc.
  ~TBlockCache();
  TBlockCache(const TBlockCache&) = delete;
  TBlockCache& operator=(const TBlockCache&) = delete;

  // A block of at least n bytes (1 .. kMaxSize), from the cache or from malloc (rounded up to its
  // class); nullptr when malloc fails.
  void* Allocate(size_t n) noexcept;
  // Takes back a block that Allocate(n) gave for the same n (from this cache or another thread's).
  void Deallocate(void* p, size_t n) noexcept;

  static bool Fits(size_t n) { return n - 1 < kMaxSize; }  // 1 .. kMaxSize
  // The size every block of n's class has.
  static size_t ClassSize(size_t n) { return ((n - 1) / kGranule + 1) * kGranule; }
  unsigned Cached(size_t n) const { return counts_[(n - 1) / kGranule]; }

 private:
  struct Free {
    Free* next;
  };
  Free* heads_[kClasses] = {};
  unsigned counts_[kClasses] = {};
};

}  // namespace bexo::cli
