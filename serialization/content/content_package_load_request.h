// ContentPackageLoadRequest: loads, in the background, the assets of a loaded content package that
// match a path and a managed type, with every object they need. Registered with the package
// registry while it lives, so that the unused-object sweep keeps what finished requests collected.
// The worker and an early GetResults on the main thread may both want to expand the id list: the
// first to claim it under the request's lock expands it, the other works from a copy.
#pragma once

#include <cstdint>
#include <set>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/background_operation_queue.h"
#include "foundation/threads/mutex.h"
#include "objects/core/object_ids.h"
#include "objects/core/shared_string.h"
#include "serialization/transfers/container_transfers.h"

class ContentPackage;
class Object;

extern const char* const kLoadRequestPackageGoneFormat;  // one %s: the package's name

class ContentPackageLoadRequest : public BackgroundOperation {
 public:
  // all false: stop after the first entry that matches by type. The request is queued when it has
  // objects to load, else finished at once. The caller holds one reference.
  static ContentPackageLoadRequest* Create(ContentPackage* package, const CoreString& path, void* requestedType,
                                           bool all);
  ~ContentPackageLoadRequest() override;

  void Execute() override;
  // Null when nothing matched.
  Object* GetFirstResult();
  void GetAllResults(DynamicArray<Object*>& out);
  void GetResults(DynamicArray<Object*>& out, bool firstOnly);
  // The expanded, ordered ids to load (expanded once; later calls copy the result).
  void CollectObjectsToLoad(DynamicArray<GlobalObjectId>& out);
  // Loads what is not in memory yet on the calling thread.
  void LoadCollectedObjects();
  // Every id of both lists, for the registry (under the request's lock).
  void CollectHeldIds(std::set<GlobalObjectId>& out);

  GlobalObjectId packageId = 0;
  SharedString packageName;
  CoreString path;
  void* requestedType = nullptr;
  ContentEntryMap results;

 private:
  ContentPackageLoadRequest();
  void CollectMatches(bool all);
  void WarnPackageGone(int line);

  Mutex expandLock_;  // held by whoever expands the lists
  Mutex lock_;        // guards toLoad_, loaded_ and expanded_; nothing else is taken under it
  DynamicArray<GlobalObjectId> toLoad_;
  DynamicArray<GlobalObjectId> loaded_;
  bool expanded_ = false;
};
