/*
 * Answers which assets a package holds under a path, a file name or an object id, and loads them
 * together with the objects they refer to. Transfer fills the entries and then rebuilds two
 * look-up indices derived from them. The load methods find entries, cut each entry's slice out of
 * the shared reference list by first index and count, and load the script assets of that slice
 * ahead of the rest. The free functions at the end check a package's compatibility and type hashes
 * and take it down together with its archive, files and storage.
 */
#include "serialization/content/content_package.h"

#include <algorithm>
#include <cstring>

#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/content/content_package_registry.h"
#include "serialization/content/object_load_ordering.h"
#include "serialization/names/path_names.h"

const char* const kPackageCompatibilityFailureFormat =
    "The content package '%s' was built for another version of the program and cannot be loaded";
const char* const kPackageScriptTypeFailureFormat =
    "The content package '%s' holds a script type whose layout differs from the running program's";
const char* const kPackageTypeFailureFormat =
    "The content package '%s' holds a type whose layout differs from the running program's";

TypeInfo ContentPackage::typeInfo;

namespace {

// The map uses these two keys to mark empty and deleted slots, so neither 0 nor -1 may be
// inserted; RebuildIndices and CollectEntryReferences filter both out.
void InitializeIdIndex(IntHashMap<GlobalObjectId, ContentEntry>& index) {
  index.SetEmptyKey({0, {}});
  index.SetDeletedKey({-1, {}});
}

bool IsInMemory(GlobalObjectId id) { return FindRegisteredObjectById(id) != nullptr; }

Object* FindOrLoad(GlobalObjectId id) {
  if (Object* object = FindRegisteredObjectById(id)) return object;
  return LoadObjectFromFile(id);
}

// The half-open range of the entries stored under key, as a key may occur more than once; both
// ends are equal when there is none. It points into the map's own storage, so it must not be used
// after the map changes.
ContentPackage::EntryRange EqualRange(const ContentEntryMap& map, const char* key) {
  return {map.entries.begin() + map.LowerBound(key), map.entries.begin() + map.UpperBound(key)};
}

}  // namespace

// compatibility starts at 1, so a package created in memory passes CheckPackageCompatibility; the
// reading archives reset it to 0 before they read the stored value.
ContentPackage::ContentPackage(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode),
      compatibility(1),
      mainEntry{},
      idIndex(0, kMemoryTagPackageIdIndex),
      archive(nullptr),
      storedInCache(0),
      noAssetLoading(0) {
  references.tag = kMemoryTagPackageReferences;
  entries.entries.tag = memoryTag;
  byNameIndex.entries.tag = memoryTag;
  dependencyNames.tag = memoryTag;
  packageName.Reset();
  InitializeIdIndex(idIndex);
  SetPerObjectBits(kContentPackagePerObjectBits);
}

ContentPackage::~ContentPackage() {
  references.FreeStorage();
  DestroyArrayElements(dependencyNames);
  packageName.Release();
}

// The constructor runs only when the allocation succeeded; otherwise the result is null.
Object* ContentPackage::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(ContentPackage), 16, memoryTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ContentPackage(memoryTag, creationMode) : nullptr;
}

bool DefineContentPackageClass() {
  return DefineCoreClass(kClassIdContentPackage, {&ContentPackage::typeInfo, &ContentPackage::Create,
                                                  static_cast<int32_t>(sizeof(ContentPackage)), nullptr, nullptr,
                                                  nullptr});
}

// ---------------------------------------------------------------------------------------------
// Transfers

template <class Archive>
void ContentPackage::Transfer(Archive& archive) {
  // For the binary kinds the order of these calls is the stored layout, so moving a field breaks
  // the reading of packages already written.
  AssetObject::Transfer(archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // Cleared first so that a package without the stored field ends up with 0, which
    // CheckPackageCompatibility refuses. Stored versions 1 and 2 both end this way.
    compatibility = 0;
    if (archive.IsStoredVersion(1)) {
      // The first layout stored a path-to-asset map and the main asset alone.
      StringReferenceMap oldEntries;
      oldEntries.entries.tag = kMemoryTagThreadTemp;
      GlobalObjectId oldMain = 0;
      TransferStringMultimapField(oldEntries, kPackageEntriesFieldName, archive);
      archive.TransferReference(oldMain, kPackageMainEntryFieldName, 0, kTypeNameObjectReference);
      entries.Clear();
      for (const StringReferencePair& pair : oldEntries.entries) {
        // The old layout gives no reference range, so these entries get an empty one and
        // LoadEntryObjects finds nothing to load for them.
        entries.Insert(pair.first.CStr(), ContentEntry{0, 0, pair.second});
      }
      mainEntry = ContentEntry{0, 0, oldMain};
      // The early return skips the rebuild at the end of the function, so it has to happen here.
      RebuildIndices();
      return;
    }
    TransferReferenceArrayField(references, kPackageReferencesFieldName, archive);
    TransferStringMultimapField(entries, kPackageEntriesFieldName, archive);
    archive.Transfer(mainEntry, kPackageMainEntryFieldName);
    if (!archive.IsStoredVersion(2)) archive.Transfer(compatibility, kPackageCompatibilityFieldName);
  } else {
    TransferReferenceArrayField(references, kPackageReferencesFieldName, archive);
    TransferStringMultimapField(entries, kPackageEntriesFieldName, archive);
    archive.Transfer(mainEntry, kPackageMainEntryFieldName);
    if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) compatibility = 0;
    archive.Transfer(compatibility, kPackageCompatibilityFieldName);
  }
  archive.Transfer(packageName, kPackageNameFieldName);
  TransferSharedStringListField(dependencyNames, kPackageDependenciesFieldName, archive);
  // The field is stored as a bool while the member is a number, so the value passes through a
  // local and comes back as 0 or 1.
  bool noLoading = noAssetLoading != 0;
  archive.Transfer(noLoading, kPackageNoAssetLoadingFieldName);
  noAssetLoading = noLoading ? 1 : 0;
  archive.Align();
  RebuildIndices();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ContentPackage, kTypeNameContentPackage)
ENGINE_INSTANTIATE_TRANSFERS(ContentPackage);

// ---------------------------------------------------------------------------------------------
// Indices and look-ups

void ContentPackage::RebuildIndices() {
  byNameIndex.Clear();
  idIndex.Clear();
  for (const Entry& entry : entries.entries) {
    // "assets/units/hero.prefab" is indexed as "hero", so entries from different folders can share
    // one key here.
    CoreString name = DeletePathExtension(GetLastPathComponent(entry.first));
    byNameIndex.Insert(name.CStr(), entry.second);
    // The first insert of a key stays, so of several entries of one asset the smallest path wins.
    if (entry.second.asset != 0 && entry.second.asset != -1) idIndex.Insert(entry.second.asset, entry.second);
  }
}

// Tries the full path, then the bare name, then the file name with its extension. "Hero.prefab" is
// lowered to "hero.prefab" and matches no full path; byNameIndex misses too, since its keys have
// lost their extension; the scan then compares last path components and returns the entries of the
// first path that fits, such as "assets/units/hero.prefab". A name with a slash is only looked up
// as a full path. The range points into entries or byNameIndex, so it ends with the next
// RebuildIndices.
ContentPackage::EntryRange ContentPackage::FindEntriesByPath(const CoreString& name) const {
  CoreString slashed(name);
  ReplaceBackslashesWithSlashes(slashed);
  CoreString lowered = ToLowerAscii(slashed);
  EntryRange exact = EqualRange(entries, lowered.CStr());
  if (exact.first != exact.second || lowered.Find('/') != CoreString::kNotFound) return exact;
  EntryRange byName = EqualRange(byNameIndex, lowered.CStr());
  if (byName.first != byName.second || GetPathExtension(lowered).Empty()) return byName;
  for (const Entry& entry : entries.entries) {
    CoreString last = GetLastPathComponent(entry.first);
    if (last.Size() == slashed.Size() && CompareStringsIgnoreCase(last.CStr(), slashed.CStr()) == 0) {
      return EqualRange(entries, ToLowerAscii(entry.first).CStr());
    }
  }
  return exact;
}

ContentPackage::EntryRange ContentPackage::GetAllEntries() const { return {entries.entries.begin(), entries.entries.end()}; }

// Clamps the slice to the reference list, so a stored range that runs past the end gives fewer
// ids: first 2 and count 5 on a list of 4 append the ids at 2 and 3. The sum is formed in 64 bits
// because first + count could overflow an int32_t. A negative first or a count of 0 or less
// appends nothing.
void ContentPackage::AppendReferenceRange(int32_t first, DynamicArray<GlobalObjectId>& out, int32_t count) const {
  if (first < 0 || count <= 0) return;
  const int64_t begin = first;
  const int64_t end = std::min<int64_t>(begin + count, static_cast<int64_t>(references.size));
  for (int64_t i = begin; i < end; ++i) out.PushBack(references[static_cast<size_t>(i)]);
}

// False means the id has no entry; true with nothing appended means that its entry has an empty
// range. An asset listed under several paths is answered from the one entry that idIndex kept.
bool ContentPackage::CollectEntryReferences(GlobalObjectId objectId, DynamicArray<GlobalObjectId>& out) const {
  if (objectId == 0 || objectId == -1) return false;
  auto found = idIndex.Find(objectId);
  if (found == idIndex.end()) return false;
  AppendReferenceRange(found->value.firstReference, out, found->value.referenceCount);
  return true;
}

// Null means that there is no main entry. A main entry may have references but no asset, in which
// case the returned pointer leads to 0, so the caller must check the value as well. The pointer
// leads into the package, not into out.
const GlobalObjectId* ContentPackage::CollectMainEntryReferences(DynamicArray<GlobalObjectId>& out) const {
  if (mainEntry.asset == 0 && mainEntry.referenceCount == 0) return nullptr;
  AppendReferenceRange(mainEntry.firstReference, out, mainEntry.referenceCount);
  return &mainEntry.asset;
}

// Compares without folder and extension and ignores case, so "Hero" finds
// "assets/units/hero.prefab". The first match in entry order wins, and out keeps its value when
// nothing matches.
bool ContentPackage::FindEntryPathByFileName(const ContentPackage* package, const CoreString& name, CoreString& out) {
  if (package == nullptr) return false;
  for (const Entry& entry : package->entries.entries) {
    CoreString fileName = GetFileNameWithoutExtension(entry.first);
    if (fileName.Size() == name.Size() && CompareStringsIgnoreCase(fileName.CStr(), name.CStr()) == 0) {
      out = entry.first;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Loading assets

void ContentPackage::LoadEntryObjects(const ContentEntry& entry, bool scriptsOnly) {
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  AppendReferenceRange(entry.firstReference, ids, entry.referenceCount);
  SortObjectIdsForLoading(GetContentPackageRegistry(), this, dependencyNames, scriptsOnly, ids);
  for (GlobalObjectId id : ids) {
    // Checked right before each load, not once up front, so an object that an earlier load of this
    // loop brought in is not loaded again.
    if (id != 0 && !IsInMemory(id)) LoadObjectFromFile(id);
  }
  ids.FreeStorage();
}

// Works through each entry in a fixed order: script assets, the asset itself, the class test, then
// the remaining references. An asset of the wrong class is therefore dropped before the rest of
// its references are loaded. Entries without an asset, or whose asset cannot be loaded, are
// skipped and the search goes on.
void ContentPackage::LoadMatchingAssets(const Entry* first, const Entry* last, void* requestedType,
                                        DynamicArray<Object*>& out, bool firstOnly) {
  ContentPackageManagedServices& managed = GetContentPackageManagedServices();
  void* wanted = managed.GetClassOfType(requestedType);
  for (const Entry* entry = first; entry != last; ++entry) {
    // Script assets first, so that the managed classes of the entry's objects exist.
    LoadEntryObjects(entry->second, true);
    if (entry->second.asset == 0) continue;
    Object* asset = FindOrLoad(entry->second.asset);
    if (asset == nullptr) continue;
    void* assetClass = managed.GetWrapperClass(asset);
    if (assetClass == nullptr || !managed.IsClassOrSubclass(assetClass, wanted)) continue;
    LoadEntryObjects(entry->second, false);
    out.PushBack(asset);
    if (firstOnly) return;
  }
}

Object* ContentPackage::LoadAsset(const CoreString& path, void* requestedType) {
  DynamicArray<Object*> found;
  found.tag = kMemoryTagThreadTemp;
  EntryRange range = FindEntriesByPath(path);
  LoadMatchingAssets(range.first, range.second, requestedType, found, true);
  Object* result = found.size > 0 ? found[0] : nullptr;
  found.FreeStorage();
  return result;
}

// An empty path selects every entry. Results are appended, so what out already holds stays.
void ContentPackage::LoadAllAssets(const CoreString& path, void* requestedType, DynamicArray<Object*>& out) {
  EntryRange range = path.Empty() ? GetAllEntries() : FindEntriesByPath(path);
  LoadMatchingAssets(range.first, range.second, requestedType, out, false);
}

// A main asset that is already registered is returned at once, without a look at its references.
// Otherwise the script assets are loaded first, then each reference is resolved, and the main
// asset comes last, when the objects it refers to have had their turn. The result is null when the
// main entry names no asset, even if its references were resolved.
Object* ContentPackage::LoadMainAsset() {
  if (mainEntry.asset != 0) {
    if (Object* object = FindRegisteredObjectById(mainEntry.asset)) return object;
  }
  LoadEntryObjects(mainEntry, true);
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  const GlobalObjectId* main = CollectMainEntryReferences(ids);
  Object* result = nullptr;
  if (main != nullptr) {
    for (GlobalObjectId& id : ids) ResolveObjectReference(&id);
    // ResolveObjectReference takes a pointer to a mutable id, so it gets a copy and mainEntry
    // stays as stored.
    GlobalObjectId mainId = *main;
    result = mainId != 0 ? ResolveObjectReference(&mainId) : nullptr;
  }
  ids.FreeStorage();
  return result;
}

// Adds nothing when noAssetLoading is set; ListScenePaths answers for those packages instead, so
// at most one of the two adds names. The entries are sorted by path, which makes equal paths
// neighbours, so comparing with the last name added is enough to list each path once.
void ContentPackage::ListAssetNames(std::vector<CoreString>& out) const {
  if (noAssetLoading != 0) return;
  const CoreString* last = nullptr;
  for (const Entry& entry : entries.entries) {
    if (last != nullptr && *last == entry.first) continue;
    out.push_back(entry.first);
    last = &entry.first;
  }
}

void ContentPackage::ListScenePaths(std::vector<CoreString>& out) const {
  if (noAssetLoading == 0) return;
  for (const Entry& entry : entries.entries) out.push_back(entry.first);
}

// ---------------------------------------------------------------------------------------------
// Checks, files and unloading

bool CheckPackageCompatibility(const ContentPackage* package, const CoreString& loadName, CoreString& errorText) {
  errorText = "";
  if (package != nullptr && package->compatibility != 0) return true;
  errorText = FormatString(kPackageCompatibilityFailureFormat, loadName.CStr());
  return false;
}

// Compares the layout hash of each stored type with the running program's and stops at the first
// difference. Script types are looked up by their script hash, the others by their type. errorText
// is written only on failure.
bool CheckPackageTypeHashes(const CoreString& path, const CoreString& loadName, CoreString& errorText) {
  ContentPackageFileServices& files = GetContentPackageFileServices();
  // The named-field reader converts any layout difference of a file that stores its trees.
  if (files.StoresTypeTrees(path)) return true;
  std::vector<StoredTypeHashRecord> types;
  files.ListStoredTypes(path, types);
  for (const StoredTypeHashRecord& record : types) {
    const bool script = record.type != nullptr && record.type->classId == kScriptObjectClassId;
    Hash128 expected = script ? files.FindScriptTypeHash(record.scriptHash) : files.FindRuntimeTypeHash(record.type);
    if (!(expected == record.layoutHash)) {
      errorText = FormatString(script ? kPackageScriptTypeFailureFormat : kPackageTypeFailureFormat, loadName.CStr());
      return false;
    }
  }
  return true;
}

void CloseFilesByPath(const std::vector<CoreString>& paths) {
  ContentPackageFileServices& files = GetContentPackageFileServices();
  for (const CoreString& path : paths) files.CloseFileByPath(path);
}

// Lists only the files flagged as serialized, each as a path below a prefix derived from the
// archive's first file name. out is emptied first and stays empty without an archive or without a
// first name.
void CollectPackageFilePaths(const ContentPackage* package, std::vector<CoreString>& out) {
  out.clear();
  if (package == nullptr || package->archive == nullptr) return;
  PackageArchive& archive = *package->archive;
  const char* firstName = archive.GetFileCount() > 0 ? archive.GetFileName(0) : nullptr;
  if (firstName == nullptr) return;
  CoreString prefix;
  DerivePackageFilePrefix(prefix, CoreString(firstName));
  for (size_t i = 0; i < archive.GetFileCount(); ++i) {
    const char* name = archive.GetFileName(i);
    if (name != nullptr && (archive.GetFileFlags(i) & kPackageFileSerialized) != 0) {
      out.push_back(AppendPathName(prefix, CoreString(name)));
    }
  }
}

// Cached storage is handed back to the cache service, not deleted here; other storage is removed
// from disk. A failed removal only gives a warning, so unloading carries on.
void ReleasePackageStorage(const CoreString& storagePath, bool storedInCache) {
  if (storagePath.Empty()) return;
  if (storedInCache) {
    GetContentPackageFileServices().ReleaseCacheEntry(storagePath);
  } else if (PathExists(storagePath) && !DeletePath(storagePath)) {
    ENGINE_WARNING("Could not remove the temporary package folder '%s'", storagePath.CStr());
  }
}

// With destroyObjects false, objects already loaded from the package stay alive. The package
// itself is destroyed in either case, so the caller's pointer is dead afterwards.
void UnloadContentPackage(ContentPackage* package, bool destroyObjects) {
  if (package == nullptr) return;
  if (destroyObjects) {
    // By id, one at a time: destroying one object may destroy others of the list with it.
    for (size_t i = 0; i < package->references.size; ++i) {
      Object* object = FindRegisteredObjectById(package->references.data[i]);
      // The package may stand in its own reference list; it is still needed below and is destroyed
      // last.
      if (object != nullptr && object != package) DestroyObjectNow(object);
    }
  }
  if (ContentPackageRegistry* registry = GetContentPackageRegistry()) registry->UnregisterPackage(package);
  std::vector<CoreString> paths;
  // The paths come from the archive, so they must be collected before it is deleted.
  CollectPackageFilePaths(package, paths);
  ContentPackageFileServices& files = GetContentPackageFileServices();
  // Closing the files and unmounting the archive happen under one hold of the registry lock, so no
  // other holder of that lock sees one done without the other.
  files.LockFileRegistry();
  CloseFilesByPath(paths);
  if (package->archive != nullptr) files.UnmountArchive(package->archive);
  files.UnlockFileRegistry();
  delete package->archive;
  package->archive = nullptr;
  // Runs after the files are closed and the archive is gone, since it may delete the folder they
  // came from.
  ReleasePackageStorage(package->storagePath, package->storedInCache != 0);
  package->storagePath = "";
  DestroyObjectNow(package);
}
