#include "files/content_cache.h"

int32_t ContentCache::GetState() const {
  if (cachingEnabled != 0) return state;
  return state == kContentCacheReady ? kContentCacheReady : kContentCacheCreating;
}

int64_t ContentCache::GetBytesUsed() const { return folder != nullptr ? folder->bytesUsed : 0; }

int64_t ContentCache::GetBytesFree() const {
  if (folder == nullptr || folder->quota <= folder->bytesUsed) return 0;
  return folder->quota - folder->bytesUsed;
}

ContentCache* GetContentCache() {
  // Lives until the process ends: the download path may read the switches at any time.
  static ContentCacheFolder folder;
  static ContentCache cache;
  if (cache.state != kContentCacheReady) {
    cache.state = kContentCacheOpening;
    cache.folder = &folder;
    cache.cachingEnabled = 1;
    cache.compressionEnabled = 1;
    cache.state = kContentCacheReady;
  }
  return &cache;
}
