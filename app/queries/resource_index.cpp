/*
 * Answers which assets a name or folder refers to and what has to be loaded with them. Two sorted
 * tables carry this: a name map keyed in lower case, and dependency records ordered by object id.
 * AddName and SetDependencies insert in order, and reading an archive sorts the records again.
 * Folder queries find ids by name and follow the records; LoadWithDependencies follows the same
 * records but resolves the objects.
 */
#include "app/queries/resource_index.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <set>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/archives/archives.h"

TypeInfo ResourceIndex::typeInfo;
const char* const ResourceDependencyRecord::kTransferTypeName = kTypeNameResourceDependencyEntry;

namespace {

// Names are keyed by their lower-case form; only A to Z change, so that other bytes of UTF-8 names
// stay as they are.
CoreString LowerCaseName(const char* name, size_t size) {
  CoreString lowered;
  if (!lowered.Assign(name, size)) return lowered;
  for (size_t i = 0; i < lowered.Size(); ++i) {
    char c = lowered[i];
    if (c >= 'A' && c <= 'Z') lowered[i] = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool Contains(const DynamicArray<int32_t>& list, int32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The live object of the id, else the object loaded from its file (the reference resolution asks
// the object-file registry); null when neither exists.
Object* ResolveOrLoad(GlobalObjectId id) { return ResolveObjectReference(&id); }

// Depth-first walk that marks an id before following its dependencies, so a cycle such as 1, 2, 1
// ends at the second visit to 1. With scriptsOnly the walk still passes through other assets,
// since a script may sit below one, but loads only the scripts.
void LoadDependencies(const ResourceIndex& index, int32_t objectId, std::set<int32_t>& visited, bool scriptsOnly) {
  if (visited.count(objectId) != 0) return;
  const ResourceDependencyRecord* record = index.FindDependencies(objectId);
  if (record == nullptr) return;
  visited.insert(objectId);
  for (int32_t dependency : record->dependencies) {
    if (!scriptsOnly || IsScriptAssetId(dependency)) ResolveOrLoad(dependency);
    LoadDependencies(index, dependency, visited, scriptsOnly);
  }
}

ClassId NoStoredClass(GlobalObjectId) { return -1; }
// Never null: the setter swaps null for the default function, so ObjectTypeOfId calls through it
// without a check.
std::atomic<ObjectTypeOfIdLookup> gObjectTypeOfId{&NoStoredClass};

}  // namespace

ResourceIndex::ResourceIndex(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  resourceNames.entries.tag = kMemoryTagResourceIndex;
}

ResourceIndex::~ResourceIndex() = default;

Object* ResourceIndex::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ResourceIndex), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ResourceIndex(memoryTag, creationMode) : nullptr;
}

bool ResourceIndex::AddName(const char* name, GlobalObjectId object) {
  if (name == nullptr) name = "";
  CoreString lowered = LowerCaseName(name, std::strlen(name));
  // The size comparison catches a lower-case copy that could not be made, which would otherwise be
  // filed under a wrong name.
  if (lowered.Size() != std::strlen(name) || !resourceNames.Insert(lowered.CStr(), object)) {
    ENGINE_REPORT(kReportMemoryError, "Could not add the resource name %s", name);
    return false;
  }
  return true;
}

bool ResourceIndex::SetDependencies(int32_t objectId, const int32_t* dependencies, size_t count) {
  // The search gives either the record or the place that keeps the ids sorted: with records 10, 20
  // and 40, id 30 lands at index 2, before 40.
  auto position = std::lower_bound(
      resourceDependencies.begin(), resourceDependencies.end(), objectId,
      [](const ResourceDependencyRecord& record, int32_t id) { return record.objectId < id; });
  if (position == resourceDependencies.end() || position->objectId != objectId) {
    ResourceDependencyRecord record;
    record.objectId = objectId;
    size_t at = static_cast<size_t>(position - resourceDependencies.begin());
    // Insertion can move the array, so the position is taken anew from its result.
    position = resourceDependencies.Insert(at, record);
    if (position == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not record the dependencies of object %d", static_cast<int>(objectId));
      return false;
    }
  }
  DynamicArray<int32_t>& list = position->dependencies;
  list.Clear();
  if (count > 0 && (dependencies == nullptr || !list.ReserveElements(count))) {
    ENGINE_REPORT(kReportMemoryError, "Could not store the %zu dependencies of object %d", count,
                  static_cast<int>(objectId));
    return false;
  }
  for (size_t i = 0; i < count; ++i) list.PushBack(dependencies[i]);
  return true;
}

const ResourceDependencyRecord* ResourceIndex::FindDependencies(int32_t objectId) const {
  auto position = std::lower_bound(
      resourceDependencies.begin(), resourceDependencies.end(), objectId,
      [](const ResourceDependencyRecord& record, int32_t id) { return record.objectId < id; });
  return position != resourceDependencies.end() && position->objectId == objectId ? &*position : nullptr;
}

// The range points into the map's own storage, so it holds only until the map changes. For an
// unknown name both bounds meet.
ResourceNameRange ResourceIndex::FindByName(const CoreString& name) const {
  CoreString lowered = LowerCaseName(name.CStr(), name.Size());
  const StringReferencePair* base = resourceNames.entries.begin();
  ResourceNameRange range;
  range.begin = base + resourceNames.LowerBound(lowered.CStr());
  range.end = base + resourceNames.UpperBound(lowered.CStr());
  return range;
}

// The id goes into the list before its dependencies, which ends cycles and lets the list serve as
// its own visited set. If 1 needs 2 and 3, and 2 needs 3, the result is 1, 2, 3. On failure the
// ids gathered so far stay in the list.
bool ResourceIndex::CollectDependencyClosure(int32_t objectId, DynamicArray<int32_t>& list) const {
  if (Contains(list, objectId)) return true;
  if (list.PushBack(objectId) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not collect the dependencies of object %d", static_cast<int>(objectId));
    return false;
  }
  const ResourceDependencyRecord* record = FindDependencies(objectId);
  if (record == nullptr) return true;
  for (int32_t dependency : record->dependencies) {
    if (!CollectDependencyClosure(dependency, list)) return false;
  }
  return true;
}

bool ResourceIndex::CollectFolderClosure(const CoreString& folder, DynamicArray<int32_t>& list) const {
  CoreString prefix = LowerCaseName(folder.CStr(), folder.Size());
  // A name under "a" starts with "a/"; a folder given with its separator keeps it.
  if (!prefix.Empty() && prefix[prefix.Size() - 1] != '/' && !prefix.Append("/", 1)) {
    ENGINE_REPORT(kReportMemoryError, "Could not collect the assets of the folder '%s'", folder.CStr());
    return false;
  }
  // Names with the same prefix stand together in the sorted map. For folder "A" the prefix is
  // "a/": "a" sorts before it and is skipped, "a/b" and "a/c/d" match, and "ab" ends the loop. An
  // empty prefix compares zero characters, so every entry matches.
  const StringReferencePair* entry = resourceNames.entries.begin() + resourceNames.LowerBound(prefix.CStr());
  for (; entry != resourceNames.entries.end(); ++entry) {
    if (std::strncmp(entry->first.CStr(), prefix.CStr(), prefix.Size()) != 0) break;
    if (!CollectDependencyClosure(entry->second, list)) return false;
  }
  return true;
}

// The first pass loads scripts, the second everything. The visited set must be emptied between
// them, or the second pass would stop at the root.
void ResourceIndex::LoadWithDependencies(int32_t objectId) const {
  std::set<int32_t> visited;
  LoadDependencies(*this, objectId, visited, true);
  visited.clear();
  LoadDependencies(*this, objectId, visited, false);
}

template <class Archive>
void ResourceIndex::Transfer(Archive& archive) {
  TransferStringMultimapField(resourceNames, kPackageEntriesFieldName, archive);
  TransferArrayField(resourceDependencies, kDependencyEntriesFieldName, archive);
  if constexpr (kArchiveReads<Archive>) {
    // FindDependencies and SetDependencies search by id and rely on this order. Records with equal
    // ids keep their file order, so the first one is the one found.
    std::stable_sort(resourceDependencies.begin(), resourceDependencies.end(),
                     [](const ResourceDependencyRecord& a, const ResourceDependencyRecord& b) {
                       return a.objectId < b.objectId;
                     });
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ResourceIndex, "ResourceIndex")
ENGINE_INSTANTIATE_TRANSFERS(ResourceIndex);

ResourceIndex* GetGlobalSlot12() { return static_cast<ResourceIndex*>(GetGlobalSlot(kResourceIndexSlot)); }

void SetObjectTypeOfIdLookup(ObjectTypeOfIdLookup lookup) {
  gObjectTypeOfId.store(lookup != nullptr ? lookup : &NoStoredClass);
}

ClassId ObjectTypeOfId(GlobalObjectId id) { return gObjectTypeOfId.load()(id); }

// The recorded class is asked only for an id that is not live; a live object without type
// information counts as no script.
bool IsScriptAssetId(int32_t objectId) {
  if (Object* live = FindRegisteredObjectById(objectId)) {
    const TypeInfo* type = GetTypeInfoOfObject(live);
    return type != nullptr && type->classId == kClassIdScriptAsset;
  }
  return ObjectTypeOfId(objectId) == kClassIdScriptAsset;
}

bool DefineResourceIndexClass() {
  return DefineCoreClass(kClassIdResourceIndex, {&ResourceIndex::typeInfo, &ResourceIndex::Create,
                                                 static_cast<int32_t>(sizeof(ResourceIndex)), nullptr, nullptr,
                                                 nullptr});
}
