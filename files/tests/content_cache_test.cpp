#include "files/content_cache.h"

#include <gtest/gtest.h>

TEST(ContentCacheTest, StateFollowsTheCachingSwitch) {
  ContentCache cache;
  struct Case {
    int32_t state;
    uint8_t caching;
    int32_t reported;
  } cases[] = {{2, 1, 2}, {2, 0, 2}, {1, 1, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    cache.state = c.state;
    cache.SetCachingEnabled(c.caching);
    EXPECT_EQ(cache.GetState(), c.reported) << c.state << " " << int{c.caching};
  }
}

TEST(ContentCacheTest, FreeBytesNeverGoNegative) {
  ContentCacheFolder folder;
  ContentCache cache;
  cache.folder = &folder;
  folder.bytesUsed = 1000;
  EXPECT_EQ(cache.GetBytesFree(), INT64_MAX - 1000);  // a fresh cache has no quota
  folder.quota = 1000;
  EXPECT_EQ(cache.GetBytesFree(), 0);
  folder.quota = 999;
  EXPECT_EQ(cache.GetBytesFree(), 0);
  EXPECT_EQ(cache.GetBytesUsed(), 1000);
}

TEST(ContentCacheTest, TheProcessCacheIsReadyWithBothSwitchesOn) {
  ContentCache* cache = GetContentCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->GetState(), kContentCacheReady);
  EXPECT_EQ(cache->cachingEnabled, 1);
  EXPECT_EQ(cache->compressionEnabled, 1);
  EXPECT_EQ(cache->GetBytesFree(), INT64_MAX);
  cache->SetCompressionEnabled(0);
  EXPECT_EQ(GetContentCache(), cache);
  EXPECT_EQ(cache->compressionEnabled, 0);  // set-up happens once
  cache->SetCompressionEnabled(1);
}
