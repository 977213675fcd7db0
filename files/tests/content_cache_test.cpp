/*
 * Checks the state a content cache reports, its free-byte arithmetic and the one-time set-up of
 * the process-wide cache. The first two tests set the fields of a local cache directly. The last
 * needs a file system and a cache root before its first GetContentCache call, since that call does
 * the initialising.
 */
#include "files/content_cache.h"

#include <gtest/gtest.h>

#include "files/cache/content_store.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"

TEST(ContentCacheTest, StateFollowsTheCachingSwitch) {
  ContentCache cache;
  struct Case {
    int32_t state;
    uint8_t caching;
    // Only state 1 depends on the switch: with caching off it is reported as 0, while 2 and 0 come
    // back unchanged.
    int32_t reported;
  } cases[] = {{2, 1, 2}, {2, 0, 2}, {1, 1, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    cache.state = c.state;
    cache.SetCachingEnabled(c.caching);
    EXPECT_EQ(cache.GetState(), c.reported) << c.state << " " << int{c.caching};
  }
}

TEST(ContentCacheTest, FreeBytesNeverGoNegative) {
  ContentStore store;
  ContentCache cache;
  cache.store = &store;
  store.totalSize = 1000;
  EXPECT_EQ(cache.GetBytesFree(), INT64_MAX - 1000);  // a fresh store has no limit
  store.maximumSize = 1000;
  EXPECT_EQ(cache.GetBytesFree(), 0);
  // Now 1000 bytes are used against a limit of 999, and the difference of -1 must come out as 0.
  store.maximumSize = 999;
  EXPECT_EQ(cache.GetBytesFree(), 0);
  EXPECT_EQ(cache.GetBytesUsed(), 1000);
  cache.store = nullptr;
}

TEST(ContentCacheTest, TheProcessCacheIsInitialisedOnFirstUseWithBothSwitchesOn) {
  TempFolder folder;
  CreateFileSystem();
  SetContentCacheRoot(CoreString(folder.Path().c_str()));
  EXPECT_FALSE(FindContentCache()->IsInitialized());
  ContentCache* cache = GetContentCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(cache->IsInitialized());
  EXPECT_EQ(cache->flags, kContentCacheInitialized);
  EXPECT_EQ(cache->GetState(), kContentCacheReady);
  EXPECT_EQ(cache->cachingEnabled, 1);
  EXPECT_EQ(cache->compressionEnabled, 1);
  EXPECT_EQ(cache->GetMaximumSize(), static_cast<uint64_t>(INT64_MAX));
  cache->SetCompressionEnabled(0);
  EXPECT_EQ(GetContentCache(), cache);
  EXPECT_EQ(cache->compressionEnabled, 0);  // set-up happens once
  cache->SetCompressionEnabled(1);
  cache->Shutdown();
  SetContentCacheRoot(CoreString());
  DestroyFileSystem();
}
