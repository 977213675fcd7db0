// GameEngine.ContentCache: the rows that need a cache past its creation (state above 0) or a ready
// one (above 1) report their refusal once and answer false. An entry folder is named by one folder
// name of the current store: a path, "." or ".." is refused before anything is touched.
#include "scripting/bindings/content_cache_bindings.h"

#include "files/cache/content_cache_files.h"
#include "files/cache/content_store.h"
#include "foundation/reporting/report.h"
#include "scripting_bindings.gen.h"

namespace {

bool CacheAtLeast(int32_t state, const char* what) {
  if (GetContentCache()->GetState() > state) return true;
  ENGINE_ERROR("The content cache is not ready to %s", what);
  return false;
}

}  // namespace

bool Body_ContentCache_CleanCache() {
  ContentCache* cache = GetContentCache();
  if (!CacheAtLeast(kContentCacheCreating, "be cleaned")) return false;
  return cache->store != nullptr && cache->store->ClearCache();
}

void Body_ContentCache_SetExpirationDelay(int32_t seconds) {
  ContentCache* cache = GetContentCache();
  if (cache->GetState() <= kContentCacheCreating || cache->store == nullptr) return;
  // The store clamps what lies outside 0 to 150 days, with one report, and rewrites its info file.
  cache->store->SetExpirationDelay(seconds);
}

bool Body_ContentCache_SetFirstFlag(bool value) {
  if (!CacheAtLeast(kContentCacheOpening, "switch caching")) return false;
  GetContentCache()->SetCachingEnabled(value ? 1 : 0);
  return value;
}

bool Body_ContentCache_DeleteEntryFolder(const CoreString& name) {
  if (!CacheAtLeast(kContentCacheOpening, "delete an entry")) return false;
  if (!IsSingleCacheFolderName(name)) {
    ENGINE_ERROR("Refusing to delete the cache entry '%s': an entry is named by one folder name", name.CStr());
    return false;
  }
  ContentStore* store = GetContentCache()->store;
  if (store == nullptr) return false;
  CoreString folder = store->GetFolder();
  folder.Append("/");
  folder.Append(name.CStr());
  if (store->HasEntry(folder)) return store->RemoveEntry(folder);
  return DeleteCacheFolder(folder, store->root);
}
