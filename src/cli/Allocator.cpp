#include "cli/Allocator.h"

#include <cstdlib>

namespace bexo::cli {

TBlockCache::~TBlockCache() {
  for (size_t c = 0; c < kClasses; ++c) {
    while (Free* f = heads_[c]) {
      heads_[c] = f->next;
      std::free(f);
    }
    counts_[c] = 0;
  }
}

void* TBlockCache::Allocate(size_t n) noexcept {
  const size_t c = (n - 1) / kGranule;
  if (Free* f = heads_[c]) {
    heads_[c] = f->next;
    --counts_[c];
    return f;
  }
  // The whole class size, so the block can serve any request of its class once freed.
  return std::malloc(ClassSize(n));
}

void TBlockCache::Deallocate(void* p, size_t n) noexcept {
  const size_t c = (n - 1) / kGranule;
  if (counts_[c] >= kMaxPerClass) {
    std::free(p);
    return;
  }
  Free* f = static_cast<Free*>(p);
  f->next = heads_[c];
  heads_[c] = f;
  ++counts_[c];
}

}  // namespace bexo::cli
