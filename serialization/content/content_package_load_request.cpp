/*
 * Turns a path and a managed type into two id lists, one for matching assets still to be loaded
 * and one for those already in memory, then loads the first list. Create fills both lists before
 * it queues the request, so a queued request starts with its matches fixed. Execute on the worker
 * and GetResults on a caller that will not wait both go through CollectObjectsToLoad, which
 * expands the lists once and hands out copies. The package is kept as an id and resolved again at
 * each use, so an unloaded package gives a warning instead of a dangling pointer.
 */
#include "serialization/content/content_package_load_request.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_registry.h"
#include "serialization/content/object_load_ordering.h"

const char* const kLoadRequestPackageGoneFormat = "The content package '%s' is no longer loaded";

namespace {

constexpr MemoryTag kMemoryTagRequestToLoad = 10;
constexpr MemoryTag kMemoryTagRequestLoaded = 68;

// Gives null for a zero id, for an id that resolves to nothing and for an object of another class;
// the class test has to come before the static_cast.
ContentPackage* ResolvePackage(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &ContentPackage::typeInfo) ? static_cast<ContentPackage*>(object) : nullptr;
}

void LoadMissing(const DynamicArray<GlobalObjectId>& ids) {
  for (GlobalObjectId id : ids) {
    if (id != 0 && FindRegisteredObjectById(id) == nullptr) LoadObjectFromFile(id);
  }
}

// Leaves the target empty when the reserve fails, so a caller gets all the ids or none.
void CopyIds(const DynamicArray<GlobalObjectId>& from, DynamicArray<GlobalObjectId>& to) {
  to.Clear();
  if (!to.ReserveElements(from.size)) return;
  for (GlobalObjectId id : from) to.PushBack(id);
}

}  // namespace

ContentPackageLoadRequest::ContentPackageLoadRequest() {
  packageName.Reset();
  results.entries.tag = kMemoryTagRequestToLoad;
  toLoad_.tag = kMemoryTagRequestToLoad;
  loaded_.tag = kMemoryTagRequestLoaded;
}

ContentPackageLoadRequest* ContentPackageLoadRequest::Create(ContentPackage* package, const CoreString& path,
                                                             void* requestedType, bool all) {
  ContentPackageLoadRequest* request = new ContentPackageLoadRequest();
  request->packageId = GetGlobalObjectIdOf(package);
  // The name is copied now because the warning needs it once the package itself can no longer be
  // asked.
  if (package != nullptr) request->packageName = package->packageName;
  request->path = path;
  request->requestedType = requestedType;
  // Registration comes before the matches are collected, so the registry can already ask for held
  // ids while the lists fill; CollectMatches holds lock_ for that time.
  if (ContentPackageRegistry* registry = GetContentPackageRegistry()) registry->RegisterLoadRequest(request);
  request->CollectMatches(all);
  if (request->toLoad_.size > 0) {
    GetBackgroundOperationQueue()->Enqueue(request);
  } else {
    // Also reached when the package could not be resolved, since toLoad_ then stays empty; Execute
    // does not run for such a request.
    request->CompleteImmediately();
  }
  return request;
}

ContentPackageLoadRequest::~ContentPackageLoadRequest() {
  // Must come before the lists are freed: the registry reads them through CollectHeldIds for as
  // long as the request is registered.
  if (ContentPackageRegistry* registry = GetContentPackageRegistry()) registry->UnregisterLoadRequest(this);
  loaded_.FreeStorage();
  toLoad_.FreeStorage();
  packageName.Release();
}

void ContentPackageLoadRequest::WarnPackageGone(int line) {
  ReportFormatted(kReportWarning, __FILE__, line, 0, kLoadRequestPackageGoneFormat,
                  packageName.CStr() != nullptr ? packageName.CStr() : "");
}

// Walks all entries for an empty path, else those found under the path. Non-script assets are
// settled here by their stored type; script objects are let through and judged by GetResults once
// their real class is known.
void ContentPackageLoadRequest::CollectMatches(bool all) {
  ContentPackage* package = ResolvePackage(packageId);
  if (package == nullptr) {
    WarnPackageGone(__LINE__);
    return;
  }
  ContentPackage::EntryRange range = path.Empty() ? package->GetAllEntries() : package->FindEntriesByPath(path);
  ContentPackageManagedServices& managed = GetContentPackageManagedServices();
  ContentPackageFileServices& files = GetContentPackageFileServices();
  void* typeClass = managed.GetClassOfType(requestedType);
  MutexLock lock(lock_);
  for (const ContentEntryPair* entry = range.first; entry != range.second; ++entry) {
    TypeInfo* stored = files.GetStoredObjectType(entry->second.asset);
    if (stored == nullptr) continue;
    // A script object may turn out to be of any managed class.
    const bool script = stored->classId == kScriptObjectClassId;
    const bool typeMatch = !script && managed.IsClassOrSubclass(managed.GetClassOfStoredType(stored), typeClass);
    if (!script && !typeMatch) continue;
    results.Insert(entry->first.CStr(), entry->second);
    // The presence of the asset decides for its whole range of references, so toLoad_ can hold ids
    // that are in memory already; the loading loops test each id again.
    const bool present = FindRegisteredObjectById(entry->second.asset) != nullptr;
    package->AppendReferenceRange(entry->second.firstReference, present ? loaded_ : toLoad_,
                                  entry->second.referenceCount);
    // A script entry does not end the search, as it may prove to be of the wrong class. With all
    // false and the entries script, match, match, the first two are kept and the third is not
    // visited.
    if (typeMatch && !all) break;
  }
  // Assets may share references, and unique drops only neighbours, so the sort has to come first:
  // 7, 3, 7 becomes 3, 7, 7 and then 3, 7 with size 2.
  std::sort(toLoad_.begin(), toLoad_.end());
  toLoad_.size = static_cast<size_t>(std::unique(toLoad_.begin(), toLoad_.end()) - toLoad_.begin());
}

void ContentPackageLoadRequest::CollectObjectsToLoad(DynamicArray<GlobalObjectId>& out) {
  ContentPackage* package = ResolvePackage(packageId);
  if (package == nullptr) {
    WarnPackageGone(__LINE__);
    return;
  }
  // The expansion runs without lock_, which the registry takes under its own lock while this
  // expansion takes the registry's: holding both in opposite orders could deadlock.
  MutexLock claim(expandLock_);
  if (!expanded_) {
    DynamicArray<GlobalObjectId> toLoad;
    DynamicArray<GlobalObjectId> loaded;
    toLoad.tag = kMemoryTagRequestToLoad;
    loaded.tag = kMemoryTagRequestLoaded;
    {
      // Only the copying is done under lock_. The members keep their ids during the expansion, so
      // CollectHeldIds still reports them meanwhile.
      MutexLock lock(lock_);
      CopyIds(toLoad_, toLoad);
      CopyIds(loaded_, loaded);
    }
    ContentPackageRegistry* registry = GetContentPackageRegistry();
    SortObjectIdsForLoading(registry, package, package->dependencyNames, false, toLoad);
    SortObjectIdsForLoading(registry, package, package->dependencyNames, false, loaded);
    // Both lists and the flag change under one lock, so CollectHeldIds sees either the old pair or
    // the expanded pair. After the swap the locals own the replaced arrays, which are freed here.
    MutexLock lock(lock_);
    std::swap(toLoad, toLoad_);
    std::swap(loaded, loaded_);
    expanded_ = true;
    toLoad.FreeStorage();
    loaded.FreeStorage();
  }
  MutexLock lock(lock_);
  CopyIds(toLoad_, out);
}

void ContentPackageLoadRequest::Execute() {
  if (ResolvePackage(packageId) == nullptr) {
    WarnPackageGone(__LINE__);
    return;
  }
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagRequestToLoad;
  CollectObjectsToLoad(ids);
  for (size_t i = 0; i < ids.size; ++i) {
    // Tested right before each load, because an early GetResults may have loaded the object since
    // the ids were copied.
    if (ids[i] != 0 && FindRegisteredObjectById(ids[i]) == nullptr) LoadObjectFromFile(ids[i]);
    // Counts finished ids: with four of them the first stores 0.25 and the last 1.0. The division
    // is reached only when size is at least 1.
    progress.store(static_cast<float>(i + 1) / static_cast<float>(ids.size), std::memory_order_relaxed);
  }
  // Needed apart from the loop, which stores nothing when the list is empty.
  progress.store(kBackgroundProgressDone, std::memory_order_relaxed);
  ids.FreeStorage();
}

void ContentPackageLoadRequest::LoadCollectedObjects() {
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  CollectObjectsToLoad(ids);
  LoadMissing(ids);
  ids.FreeStorage();
}

void ContentPackageLoadRequest::CollectHeldIds(std::set<GlobalObjectId>& out) {
  MutexLock lock(lock_);
  out.insert(toLoad_.begin(), toLoad_.end());
  out.insert(loaded_.begin(), loaded_.end());
}

// Drops what out held, then loads on the calling thread if the worker has not finished. Objects
// are appended in the order of the results map, and those that cannot be loaded are left out.
void ContentPackageLoadRequest::GetResults(DynamicArray<Object*>& out, bool firstOnly) {
  out.FreeStorage();
  out.size = 0;
  if (!IsDone()) LoadCollectedObjects();
  ContentPackageManagedServices& managed = GetContentPackageManagedServices();
  void* typeClass = managed.GetClassOfType(requestedType);
  for (const ContentEntryPair& entry : results.entries) {
    if (entry.second.asset == 0) continue;
    Object* object = FindRegisteredObjectById(entry.second.asset);
    if (object == nullptr) object = LoadObjectFromFile(entry.second.asset);
    if (object == nullptr) continue;
    void* wrapperClass = managed.GetWrapperClass(object);
    // This check on the live object's class removes the script objects that CollectMatches
    // accepted without knowing their class.
    if (wrapperClass == nullptr || !managed.IsClassOrSubclass(wrapperClass, typeClass)) continue;
    out.PushBack(object);
    if (firstOnly) return;
  }
}

Object* ContentPackageLoadRequest::GetFirstResult() {
  DynamicArray<Object*> found;
  found.tag = kMemoryTagThreadTemp;
  GetResults(found, true);
  Object* first = found.size > 0 ? found[0] : nullptr;
  found.FreeStorage();
  return first;
}

void ContentPackageLoadRequest::GetAllResults(DynamicArray<Object*>& out) { GetResults(out, false); }
