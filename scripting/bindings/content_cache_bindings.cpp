// GameEngine.ContentCache: the rows that need a cache past its creation (state above 0) or a ready
// one (above 1) report their refusal once and answer false. An entry folder is named by one folder
// name of the current store: a path, "." or ".." is refused before anything is touched.
#include "scripting/bindings/content_cache_bindings.h"

#include "files/cache/content_cache_files.h"
#include "files/cache/content_store.h"
#include "files/cache/content_store_list.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_bridge.h"
#include "scripting_bindings.gen.h"

namespace {

bool CacheAtLeast(int32_t state, const char* what) {
  if (GetContentCache()->GetState() > state) return true;
  ENGINE_ERROR("The content cache is not ready to %s", what);
  return false;
}

// GameEngine.ContentCacheEntry as the runtime lays it out.
struct ManagedCacheEntry {
  ManagedObject* name;
  int32_t bytesUsed;
  int32_t expirationTime;
};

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

ManagedObject* Body_ContentCache_GetEntries() {
  ContentCache* cache = GetContentCache();
  if (!CacheAtLeast(kContentCacheOpening, "list its folders")) return nullptr;
  ManagedClass* entryClass = FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, "ContentCacheEntry");
  const ContentStoreList& stores = GetContentStoreList(cache->GetRoot());
  ManagedObject* array = entryClass != nullptr ? NewManagedArray(entryClass, sizeof(ManagedCacheEntry), stores.size()) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("No managed array of the content cache's %zu folders could be made", stores.size());
    return nullptr;
  }
  for (size_t i = 0; i < stores.size(); ++i) {
    ContentStore* store = stores[i];
    auto* slot = reinterpret_cast<ManagedCacheEntry*>(ManagedArrayElementAddress(array, i, sizeof(ManagedCacheEntry)));
    uint64_t used = 0;
    {
      // The store's scan thread adds to the total while it runs.
      MutexLock hold(store->lock);
      used = store->totalSize;
    }
    slot->bytesUsed = static_cast<int32_t>(static_cast<uint32_t>(used));
    slot->expirationTime = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(store->expiryTime)));
    ManagedArraySetReferenceAt(array, &slot->name, NewManagedStringFromCString(store->path.CStr()));
  }
  return array;
}
