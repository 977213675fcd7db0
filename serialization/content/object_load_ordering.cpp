#include "serialization/content/object_load_ordering.h"

#include <algorithm>

#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_registry.h"

bool ObjectLoadRecordLess(const ObjectLoadRecord& a, const ObjectLoadRecord& b) {
  if (a.kindKey != b.kindKey) return a.kindKey < b.kindKey;
  if (a.fileIndex != b.fileIndex) return a.fileIndex < b.fileIndex;
  return a.localId < b.localId;
}

void MakeObjectIdSet(ObjectIdSet& set) {
  set.SetEmptyKey({0, 0});
  set.SetDeletedKey({-1, 0});
}

namespace {

// The ids still to expand, each with the package and names to ask first.
struct PendingExpansion {
  const ContentPackage* package;
  const DynamicArray<SharedString>* names;
  DynamicArray<GlobalObjectId> ids;
};

void AppendUnvisited(const DynamicArray<GlobalObjectId>& ids, ObjectIdSet& visited, DynamicArray<GlobalObjectId>& out) {
  for (GlobalObjectId id : ids) {
    if (id == 0 || id == -1) continue;  // the set's reserved keys name no object
    if (!visited.Insert(id, 1).second) continue;
    out.PushBack(id);
  }
}

}  // namespace

void ExpandObjectDependencies(ContentPackageRegistry* registry, const ContentPackage* package,
                              const DynamicArray<SharedString>& dependencyNames, const DynamicArray<GlobalObjectId>& ids,
                              ObjectIdSet& visited) {
  // A work list instead of recursion: each step asks the holder found for an id about the ids its
  // entry references, with the holder's own dependency names.
  std::vector<PendingExpansion> work;
  work.push_back({package, &dependencyNames, {}});
  work.back().ids.tag = kMemoryTagThreadTemp;
  AppendUnvisited(ids, visited, work.back().ids);
  DynamicArray<GlobalObjectId> references;
  references.tag = kMemoryTagThreadTemp;
  while (!work.empty()) {
    PendingExpansion step = work.back();
    work.pop_back();
    for (GlobalObjectId id : step.ids) {
      if (FindRegisteredObjectById(id) != nullptr) continue;  // in memory: not expanded
      if (registry == nullptr) continue;
      references.Clear();
      ContentPackage* holder = registry->FindPackageHoldingObject(id, step.package, *step.names, references);
      if (holder == nullptr) continue;
      PendingExpansion next{holder, &holder->dependencyNames, {}};
      next.ids.tag = kMemoryTagThreadTemp;
      AppendUnvisited(references, visited, next.ids);
      if (next.ids.size > 0) {
        work.push_back(next);
      } else {
        next.ids.FreeStorage();
      }
    }
    step.ids.FreeStorage();
  }
  references.FreeStorage();
}

void SortObjectIdsForLoading(ContentPackageRegistry* registry, const ContentPackage* package,
                             const DynamicArray<SharedString>& dependencyNames, bool scriptsOnly,
                             DynamicArray<GlobalObjectId>& ids) {
  if (ids.size == 0) return;
  std::vector<GlobalObjectId> source;
  if (dependencyNames.size == 0) {
    source.assign(ids.begin(), ids.end());
  } else {
    ObjectIdSet visited(0, kMemoryTagPackageIdIndex);
    MakeObjectIdSet(visited);
    ExpandObjectDependencies(registry, package, dependencyNames, ids, visited);
    source.reserve(visited.GetSize());
    for (const auto& bucket : visited) source.push_back(bucket.key);
  }
  ContentPackageFileServices& files = GetContentPackageFileServices();
  std::vector<ObjectLoadRecord> records;
  records.reserve(source.size());
  for (GlobalObjectId id : source) {
    TypeInfo* type = files.GetStoredObjectType(id);
    const bool script = type != nullptr && type->classId == kScriptAssetClassId;
    if (scriptsOnly && !script) continue;
    ObjectLoadRecord record{id, -1, 0, script ? -1 : 0};
    if (!files.GetObjectLocation(id, &record.fileIndex, &record.localId)) {
      record.fileIndex = -1;
      record.localId = 0;
    }
    records.push_back(record);
  }
  std::sort(records.begin(), records.end(), ObjectLoadRecordLess);
  ids.Clear();
  if (!ids.ReserveElements(records.size())) return;
  for (const ObjectLoadRecord& record : records) ids.PushBack(record.objectId);
}
