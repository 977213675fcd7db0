// The stores found in the content cache root: read at initialisation to delete the expired ones,
// and kept as a process-wide list for the bindings that list and clear stores.
#pragma once

#include <vector>

#include "foundation/text/core_string.h"

class ContentStore;

using ContentStoreList = std::vector<ContentStore*>;

// Empties the list, then opens every store folder of root but the download folder. A store whose
// expiry time has passed, or that cannot be opened, is deleted from disk.
void LoadContentStores(const CoreString& root, ContentStoreList& list, bool startScans);
void DestroyContentStores(ContentStoreList& list);
// Loads without scans into a list of its own, then destroys it: only the deletes remain.
void PurgeExpiredStores(const CoreString& root);
// Created on first use, once every store's scan has ended: the totals are whole.
ContentStoreList& GetContentStoreList(const CoreString& root);
void DestroyContentStoreList();
// Fails when the store folder exists and is in use or cannot be deleted; otherwise every store of
// the list is destroyed.
bool DeleteContentStore(const CoreString& root, const CoreString& name);
