// bexo-tag's operator new and delete: small blocks through a cache per thread (cli/Allocator.h),
// everything else through malloc as the standard library's own would. Only the bexo-tag program is
// built with this file; sanitizer builds keep the standard library's, whose checks need every block.

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <cstdlib>
#include <new>

#include "cli/Allocator.h"

namespace {

// The cache of this thread; after its destructor (the thread is ending) blocks go to malloc directly.
struct TThreadCache {
  bexo::cli::TBlockCache cache;
  bool alive = true;
  ~TThreadCache() { alive = false; }
};
thread_local TThreadCache tCache;

void* AllocateOrThrow(std::size_t n) {
  for (;;) {
    void* p;
    if (!bexo::cli::TBlockCache::Fits(n)) p = std::malloc(n ? n : 1);
    else if (tCache.alive) p = tCache.cache.Allocate(n);
    else p = std::malloc(bexo::cli::TBlockCache::ClassSize(n));  // may yet reach another thread's cache
    if (p) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrThrow(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }

// A block freed without its size may have come from the cache (a class size, from malloc) or from
// malloc: either way free() takes it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t n) noexcept {
  if (p && bexo::cli::TBlockCache::Fits(n) && tCache.alive) tCache.cache.Deallocate(p, n);
  else std::free(p);
}
void operator delete[](void* p, std::size_t n) noexcept {
  if (p && bexo::cli::TBlockCache::Fits(n) && tCache.alive) tCache.cache.Deallocate(p, n);
  else std::free(p);
}

#endif
