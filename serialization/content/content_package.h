// ContentPackage (class id 142): the asset that describes a package file's content: the assets it
// holds under which paths, the range of the reference list that each of them needs loaded with it,
// the names of the packages it depends on and a few package-wide values. Two look-up indices (file
// name without extension to entries, asset id to entry) are rebuilt after every transfer.
//
// Also the operations on a loaded package: loading one, all or the main asset together with what
// they need, listing asset names and scene paths, the checks a package load runs before it accepts
// a package, and unloading a package with its files and archive.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/int_hash_map.h"
#include "foundation/text/core_string.h"
#include "objects/core/asset_object.h"
#include "objects/core/shared_string.h"
#include "serialization/content/content_package_services.h"
#include "serialization/transfers/container_transfers.h"

constexpr ClassId kClassIdContentPackage = 142;
// The stored classes of script assets, which load first, and of script objects, which match any
// requested type.
constexpr ClassId kScriptAssetClassId = 115;
constexpr ClassId kScriptObjectClassId = 114;
constexpr MemoryTag kMemoryTagPackageReferences = 68;
constexpr MemoryTag kMemoryTagPackageIdIndex = 65;
constexpr MemoryTag kMemoryTagPackageObject = 50;
// The per-object bits every package starts with.
constexpr uint32_t kContentPackagePerObjectBits = 0x3D;

// Every failure text of the checks names the load (one %s).
extern const char* const kPackageCompatibilityFailureFormat;
extern const char* const kPackageScriptTypeFailureFormat;
extern const char* const kPackageTypeFailureFormat;

class ContentPackage : public AssetObject {
 public:
  using Entry = ContentEntryPair;
  // [first, second) of entries or of the file-name index.
  using EntryRange = std::pair<const Entry*, const Entry*>;

  ContentPackage(MemoryTag memoryTag, int32_t creationMode);
  ~ContentPackage() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = 3;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Rebuilds byNameIndex and idIndex from entries.
  void RebuildIndices();
  // Backslashes become slashes and the name is lowered; then: the entries of that path; nothing more
  // when it holds a slash; the entries whose file name without extension equals it; nothing more
  // without an extension; the entries of the first path whose last component equals it in any case.
  EntryRange FindEntriesByPath(const CoreString& name) const;
  EntryRange GetAllEntries() const;
  // The references of the entry of an asset id, appended to out; false when no entry names the id.
  bool CollectEntryReferences(GlobalObjectId objectId, DynamicArray<GlobalObjectId>& out) const;
  // count references from first on, clipped to the list (a negative first gives nothing).
  void AppendReferenceRange(int32_t first, DynamicArray<GlobalObjectId>& out, int32_t count) const;
  // Null (nothing appended) when the main entry names nothing and has no range.
  const GlobalObjectId* CollectMainEntryReferences(DynamicArray<GlobalObjectId>& out) const;
  // The full path of the first entry whose file name without extension equals name (A-Z folded).
  static bool FindEntryPathByFileName(const ContentPackage* package, const CoreString& name, CoreString& out);

  // Synchronous loads on the main thread; results are filtered by the managed type's class.
  void LoadEntryObjects(const ContentEntry& entry, bool scriptsOnly);
  Object* LoadAsset(const CoreString& path, void* requestedType);
  void LoadAllAssets(const CoreString& path, void* requestedType, DynamicArray<Object*>& out);
  Object* LoadMainAsset();
  void LoadMatchingAssets(const Entry* first, const Entry* last, void* requestedType, DynamicArray<Object*>& out,
                          bool firstOnly);
  // Asset packages list their paths (each once); scene packages their scene paths (repeats kept).
  void ListAssetNames(std::vector<CoreString>& out) const;
  void ListScenePaths(std::vector<CoreString>& out) const;

  uint32_t compatibility;
  ContentEntry mainEntry;
  DynamicArray<GlobalObjectId> references;
  ContentEntryMap entries;
  ContentEntryMap byNameIndex;  // not stored
  // Not stored. Holds a copy of each entry, not a pointer into entries: a look-up by id then reads
  // one bucket instead of following it to the entry.
  IntHashMap<GlobalObjectId, ContentEntry> idIndex;
  PackageArchive* archive;  // not stored; released by UnloadContentPackage
  CoreString storagePath;   // not stored
  uint8_t storedInCache;    // not stored
  SharedString packageName;
  DynamicArray<SharedString> dependencyNames;
  uint8_t noAssetLoading;
};

// Defines the class for the next core class registration (start-up).
bool DefineContentPackageClass();

// True when the compatibility value is not 0; otherwise errorText names the load.
bool CheckPackageCompatibility(const ContentPackage* package, const CoreString& loadName, CoreString& errorText);
// True when the file stores type trees, or every stored type's layout hash is what the running
// program expects; otherwise errorText names the load.
bool CheckPackageTypeHashes(const CoreString& path, const CoreString& loadName, CoreString& errorText);
void CloseFilesByPath(const std::vector<CoreString>& paths);
// The registered paths of the package's serialized files.
void CollectPackageFilePaths(const ContentPackage* package, std::vector<CoreString>& out);
// Unregisters the package, closes its files, unmounts and frees its archive, gives its storage back
// and destroys the package object. With destroyObjects, the objects of its reference list that are
// in memory are destroyed first. Null does nothing.
void UnloadContentPackage(ContentPackage* package, bool destroyObjects = false);
// Gives back a package's storage folder: a cache entry is released, a temporary folder removed.
void ReleasePackageStorage(const CoreString& storagePath, bool storedInCache);
