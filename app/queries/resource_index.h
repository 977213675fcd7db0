// The index of assets that game code may load by name at run time (global slot 12): a multimap from
// lower-case names to object references, and per asset the assets it depends on. Look-ups by name,
// the dependency closure of an asset, and loading an asset's dependencies with scripts first.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/core/manager_object.h"
#include "serialization/transfers/container_transfers.h"
#include "serialization/transfers/record_array.h"

constexpr ClassId kClassIdResourceIndex = 147;
constexpr int32_t kResourceIndexSlot = 12;
constexpr MemoryTag kMemoryTagResourceIndex = 51;

// One asset's dependencies, in the order they are loaded.
struct ResourceDependencyRecord {
  int32_t objectId = 0;
  RecordArray<int32_t> dependencies{kMemoryTagResourceIndex};

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.TransferReference(objectId, kDependencyObjectFieldName, 0, kTypeNameObjectReference);
    TransferReferenceArrayField(dependencies, kPackageDependenciesFieldName, archive);
  }
};

// The entries of one name: [begin, end) over the name map.
struct ResourceNameRange {
  const StringReferencePair* begin = nullptr;
  const StringReferencePair* end = nullptr;
  size_t Size() const { return static_cast<size_t>(end - begin); }
};

class ResourceIndex : public GlobalManager {
 public:
  ResourceIndex(MemoryTag memoryTag, int32_t creationMode);
  ~ResourceIndex() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Adds an entry under the name turned to lower case, after the entries of that name. False
  // (reported) when the map cannot grow.
  bool AddName(const char* name, GlobalObjectId object);
  // Sets the dependencies of an asset, replacing any it had; records stay sorted by id. False
  // (reported) when memory runs out.
  bool SetDependencies(int32_t objectId, const int32_t* dependencies, size_t count);

  // The entries whose name equals name with the letters A to Z turned to lower case; empty when
  // none.
  ResourceNameRange FindByName(const CoreString& name) const;
  // The first entry of the name map and its end: the whole list.
  const StringReferencePair* FirstName() const { return resourceNames.entries.begin(); }
  const StringReferencePair* NamesEnd() const { return resourceNames.entries.end(); }
  const StringReferenceMap& GetNames() const { return resourceNames; }

  // Appends id and, depth first in dependency order, everything it depends on; ids already in
  // list are not added again (nor walked). False (reported) when the list cannot grow.
  bool CollectDependencyClosure(int32_t objectId, DynamicArray<int32_t>& list) const;
  // Appends the closure of every entry whose name lies under folder (compared in lower case; an
  // empty folder holds every entry), each id once. False (reported) when the list cannot grow.
  bool CollectFolderClosure(const CoreString& folder, DynamicArray<int32_t>& list) const;
  // Loads everything the asset depends on: every reachable script asset first, then the rest. The
  // asset itself is left to the caller.
  void LoadWithDependencies(int32_t objectId) const;

  // The record of the id, or null.
  const ResourceDependencyRecord* FindDependencies(int32_t objectId) const;
  const DynamicArray<ResourceDependencyRecord>& GetDependencyRecords() const { return resourceDependencies; }

  static TypeInfo typeInfo;

 private:
  // Sorted by object id after every read (files need not keep the order), never after a remap.
  RecordArray<ResourceDependencyRecord> resourceDependencies{kMemoryTagResourceIndex};
  StringReferenceMap resourceNames;
};

// The index of global slot 12, or null before the global managers are loaded.
ResourceIndex* GetGlobalSlot12();

// The class the object files record for an id that is not live, or -1 when unknown. The object-file
// layer installs the look-up; until then every stored class is unknown. Null restores the default.
using ObjectTypeOfIdLookup = ClassId (*)(GlobalObjectId id);
void SetObjectTypeOfIdLookup(ObjectTypeOfIdLookup lookup);
ClassId ObjectTypeOfId(GlobalObjectId id);

// Whether the object of the id is a script asset (that exact class): the live object's class, else
// the class its file records.
bool IsScriptAssetId(int32_t objectId);

// Supplies the class to the object model; call before the core classes register.
bool DefineResourceIndexClass();
