// The per-thread cache of small blocks behind bexo-tag's operator new. (The sanitizer builds run these
// too: a block smaller than its class, or one the cache loses, shows there.)

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cli/Allocator.h"

namespace bexo::cli {
namespace {

TEST(BlockCache, EveryBlockHoldsItsWholeClassAndIsReusedForAnySizeOfIt) {
  EXPECT_FALSE(TBlockCache::Fits(0));
  EXPECT_TRUE(TBlockCache::Fits(1));
  EXPECT_TRUE(TBlockCache::Fits(TBlockCache::kMaxSize));
  EXPECT_FALSE(TBlockCache::Fits(TBlockCache::kMaxSize + 1));
  TBlockCache cache;
  for (size_t n = 1; n <= TBlockCache::kMaxSize; ++n) {
    void* p = cache.Allocate(n);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, TBlockCache::ClassSize(n));  // the whole class, not only n
    cache.Deallocate(p, n);
    // Any size of the same class gets the block back.
    size_t other = TBlockCache::ClassSize(n) - TBlockCache::kGranule + 1;
    EXPECT_EQ(cache.Allocate(other), p) << n;
    cache.Deallocate(p, other);
  }
}

TEST(BlockCache, KeepsAtMostItsShareAndGivesEverythingBackAtTheEnd) {
  TBlockCache cache;
  std::vector<void*> blocks;
  for (unsigned i = 0; i < TBlockCache::kMaxPerClass + 50; ++i) blocks.push_back(cache.Allocate(40));
  for (void* p : blocks) cache.Deallocate(p, 40);
  EXPECT_EQ(cache.Cached(40), TBlockCache::kMaxPerClass);  // the rest went back to malloc
  EXPECT_EQ(cache.Cached(100), 0u);
}  // the destructor frees the cached ones (the leak checker of the sanitizer build holds it to that)

// A block made on one thread and freed on another serves the second thread afterwards.
TEST(BlockCache, BlocksMoveBetweenThreads) {
  std::vector<void*> made;
  std::thread maker([&] {
    TBlockCache cache;
    for (int i = 0; i < 100; ++i) made.push_back(cache.Allocate(24 + i % 8));
  });
  maker.join();
  TBlockCache cache;
  for (size_t i = 0; i < made.size(); ++i) cache.Deallocate(made[i], 24 + i % 8);
  EXPECT_EQ(cache.Cached(32), 100u);
  for (int i = 0; i < 100; ++i) {
    void* p = cache.Allocate(17);
    std::memset(p, 0, 32);
    cache.Deallocate(p, 17);
  }
}

}  // namespace
}  // namespace bexo::cli
