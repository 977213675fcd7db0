/*
 * Runs the one process-wide cache object on top of a current ContentStore, which Initialize,
 * SetUpStore and Shutdown replace or delete. GetContentCache initialises it on demand, while
 * FindContentCache returns it as it stands. Lookups turn a url and hash into an entry folder and
 * then read that folder's info file, so they rely on the disk and not on the store's scanned list.
 */
#include "files/content_cache.h"

#include "files/application_folders.h"
#include "files/cache/content_cache_files.h"
#include "files/cache/content_store.h"
#include "files/cache/content_store_list.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {

// A local static is built on first use, so the override can be set during static initialisation
// too. Empty means no override.
CoreString& RootOverride() {
  static CoreString root;
  return root;
}

}  // namespace

int32_t ContentCache::GetState() const {
  if (cachingEnabled != 0) return state;
  // With caching off, the opening state is reported as creating.
  return state == kContentCacheReady ? kContentCacheReady : kContentCacheCreating;
}

int64_t ContentCache::GetBytesUsed() const {
  if (store == nullptr) return 0;
  // The scan thread changes the total while it runs, hence the lock.
  MutexLock guard(store->lock);
  return static_cast<int64_t>(store->totalSize);
}

int64_t ContentCache::GetBytesFree() const {
  if (store == nullptr) return 0;
  MutexLock guard(store->lock);
  // Compared before subtracting, as both are unsigned: with 600 bytes used and the maximum lowered
  // to 500, the result is 0.
  return store->maximumSize > store->totalSize ? static_cast<int64_t>(store->maximumSize - store->totalSize) : 0;
}

void ContentCache::Initialize() {
  DestroyContentStoreList();
  delete store;
  store = nullptr;
  state = kContentCacheCreating;
  root_ = GetContentCacheRootInUse();
  if (!root_.Empty() && !IsDirectoryPath(root_) && !CreateDirectoryRecursive(root_)) {
    ENGINE_WARNING("Could not create the content cache folder '%s'", root_.CStr());
  }
  const CoreString name = GetDefaultContentStoreName();
  state = kContentCacheOpening;
  if (root_.Empty()) {
    // Without a per-user folder nothing is cached (never a folder relative to the current one).
    ENGINE_WARNING("The content cache has no folder: downloads are not cached");
  } else {
    // Must precede the purge. It renews the expiry time in an existing default store's info file;
    // otherwise a default store left unused past its expiry would be deleted by the next call.
    SetUpStore(name, INT64_MAX, false);
    PurgeExpiredStores(root_);
    CleanDownloadFolder(root_);
  }
  state = kContentCacheReady;
  flags = kContentCacheInitialized;
}

// Deleting the previous store joins its scan and releases its entry locks. An empty root or name
// is refused first, which leaves the current store in place.
bool ContentCache::SetUpStore(const CoreString& name, uint64_t maximumSize, bool includeApplicationId) {
  if (root_.Empty() || name.Empty()) return false;
  delete store;
  store = new ContentStore();
  const CoreString folder = AppendPathName(root_, name);
  // Written before Open, which takes the expiry time from this file and would otherwise pick up
  // the old one. A missing folder is not created here.
  if (IsDirectoryPath(folder)) {
    ContentStoreInfo info;
    info.expiryTime = GetContentCacheTime() + store->expirationDelay;
    WriteStoreInfo(folder, info);
  }
  // The limits are set before Open starts the scan thread.
  store->maximumSize = maximumSize;
  store->maximumSizeLimit = maximumSize;
  store->includeApplicationId = includeApplicationId ? 1 : 0;
  return store->Open(root_, name, true);
}

bool ContentCache::SetMaximumSize(uint64_t bytes) {
  if (store == nullptr) return false;
  MutexLock guard(store->lock);
  // The limit stays as SetUpStore fixed it: after a set-up with 1000, 400 and then 900 are
  // accepted and 1001 is refused. Lowering the maximum evicts nothing by itself.
  if (bytes > store->maximumSizeLimit) {
    ENGINE_ERROR("The content cache's maximum size cannot exceed %llu bytes",
                 static_cast<unsigned long long>(store->maximumSizeLimit));
    return false;
  }
  store->maximumSize = bytes;
  return true;
}

uint64_t ContentCache::GetMaximumSize() const { return store != nullptr ? store->maximumSize : 0; }

uint32_t ContentCache::GetExpirationDelay() const { return store != nullptr ? store->expirationDelay : 0; }

bool ContentCache::IsReady() const { return store != nullptr && store->IsScanDone(); }

bool ContentCache::IsReadOnly() const { return store != nullptr && store->readOnly != 0; }

CoreString ContentCache::GetEntryFolder(const CoreString& url, const Hash128& versionHash) const {
  if (store == nullptr) return CoreString();
  return AppendPathName(store->GetFolder(), store->GetContentEntryName(url, versionHash));
}

bool ContentCache::IsCached(const CoreString& url, const Hash128& versionHash) const {
  const CoreString folder = GetEntryFolder(url, versionHash);
  // A readable info file is the whole test, so an entry is found even before the scan has reached
  // it.
  return !folder.Empty() && ReadEntryInfo(folder, nullptr, nullptr);
}

bool ContentCache::MarkAsUsed(const CoreString& url, const Hash128& versionHash) {
  const CoreString folder = GetEntryFolder(url, versionHash);
  std::vector<CoreString> files;
  // The file names are read back because the info file is rewritten whole. A null store gives an
  // empty folder, so the store is valid below.
  if (folder.Empty() || !ReadEntryInfo(folder, nullptr, &files)) return false;
  const int64_t now = GetContentCacheTime();
  if (WriteEntryInfo(folder, files, now) == 0) return false;
  // Follows the disk write, so a failed write leaves the order in memory unchanged.
  store->MarkEntryUsed(folder, now);
  return true;
}

void ContentCache::Shutdown() {
  DestroyContentStoreList();
  delete store;
  store = nullptr;
  state = kContentCacheCreating;
  flags = kContentCacheCreated;
}

ContentCache* FindContentCache() {
  // Lives until the process ends: the download path may read the switches at any time.
  static ContentCache cache;
  return &cache;
}

ContentCache* GetContentCache() {
  ContentCache* cache = FindContentCache();
  if (!cache->IsInitialized()) cache->Initialize();
  return cache;
}

// Takes effect at the next Initialize, which copies the root; a cache already running keeps its
// own.
void SetContentCacheRoot(const CoreString& root) { RootOverride() = root; }

CoreString GetContentCacheRootInUse() {
  return RootOverride().Empty() ? GetContentCacheRoot() : RootOverride();
}
