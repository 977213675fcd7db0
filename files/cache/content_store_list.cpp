#include "files/cache/content_store_list.h"

#include <algorithm>
#include <string>

#include "files/cache/content_cache_files.h"
#include "files/cache/content_store.h"
#include "foundation/files/path_operations.h"
#include "foundation/text/path_text.h"
#include "platform/files/os_files.h"

namespace {

ContentStoreList* gStoreList = nullptr;

bool CollectFolder(void* user, const char* name, bool isFolder, bool isLink) {
  if (isFolder && !isLink) static_cast<std::vector<std::string>*>(user)->push_back(name);
  return true;
}

}  // namespace

void DestroyContentStores(ContentStoreList& list) {
  for (ContentStore* store : list) delete store;
  list.clear();
}

void LoadContentStores(const CoreString& root, ContentStoreList& list, bool startScans) {
  DestroyContentStores(list);
  std::vector<std::string> names;
  OsListFolder(root.CStr(), &CollectFolder, &names, nullptr);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name == kContentDownloadFolderName) continue;
    auto* store = new ContentStore();
    const bool opened = store->Open(root, CoreString(name.c_str()), startScans);
    if (!opened || store->expiryTime < GetContentCacheTime()) {
      const CoreString folder = store->GetFolder();
      delete store;
      DeleteCacheFolder(folder, root);
      continue;
    }
    list.push_back(store);
  }
}

void PurgeExpiredStores(const CoreString& root) {
  ContentStoreList list;
  LoadContentStores(root, list, false);
  DestroyContentStores(list);
}

ContentStoreList& GetContentStoreList(const CoreString& root) {
  if (gStoreList == nullptr) {
    gStoreList = new ContentStoreList();
    LoadContentStores(root, *gStoreList, true);
    // The scans run side by side; each ends by writing its folder's info file, so one still running
    // would race the current store's own object over the same folder (a clean of it would find the
    // info file written again after it was removed).
    for (ContentStore* store : *gStoreList) store->WaitForScan();
  }
  return *gStoreList;
}

void DestroyContentStoreList() {
  if (gStoreList == nullptr) return;
  DestroyContentStores(*gStoreList);
  delete gStoreList;
  gStoreList = nullptr;
}

bool DeleteContentStore(const CoreString& root, const CoreString& name) {
  const CoreString folder = AppendPathName(root, name);
  OsPathInfo info;
  if (OsGetPathInfo(folder.CStr(), &info, nullptr)) {
    if (IsPathInUse(folder) || !DeleteCacheFolder(folder, root)) return false;
  }
  DestroyContentStoreList();
  return true;
}
