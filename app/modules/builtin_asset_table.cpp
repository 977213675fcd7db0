/*
 * Keeps one process-wide table that turns a name and a class into an object id, and that id into
 * an asset. CreateBuiltinAssetTable makes it empty, BuildBuiltinAssetTable fills and sorts it
 * once, and Find then does a binary search that relies on the order the sort used.
 * ReleaseBuiltinAssets destroys the assets but leaves the table in place, while
 * DestroyBuiltinAssetTable frees the table itself. Filling again takes a destroy and a create,
 * because nothing else ends the ready state.
 */
#include "app/modules/builtin_asset_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/object_file_registry_interface.h"

const char* const kBuiltinAssetEarlyName = "Fallback";

namespace {

BuiltinAssetTable* gBuiltinAssetTable = nullptr;
// Kept apart from the table's own ready flag, so it can be read when no table exists.
bool gBuiltinAssetTableBuilt = false;

// A key without a class orders before every class, then classes by id.
bool ClassBefore(const TypeInfo* a, const TypeInfo* b) {
  // Two null classes give false both ways, as a strict ordering needs.
  if (a == nullptr) return b != nullptr;
  if (b == nullptr) return false;
  return a->classId < b->classId;
}

// Names compare as unsigned bytes (strcmp's definition), equal names by class.
bool KeyBefore(const char* nameA, const TypeInfo* typeA, const char* nameB, const TypeInfo* typeB) {
  const int order = std::strcmp(nameA, nameB);
  if (order != 0) return order < 0;
  return ClassBefore(typeA, typeB);
}

bool EntryBefore(const BuiltinAssetEntry& a, const BuiltinAssetEntry& b) {
  return KeyBefore(a.name, a.type, b.name, b.type);
}

}  // namespace

GlobalObjectId BuiltinAssetTable::FindId(const TypeInfo* type, const char* name) const {
  if (name == nullptr) return 0;
  const BuiltinAssetEntry* found =
      std::lower_bound(entries.begin(), entries.end(), name, [type](const BuiltinAssetEntry& entry, const char* key) {
        return KeyBefore(entry.name, entry.type, key, type);
      });
  // lower_bound stops at the first entry not before the key, which may belong to a later key; the
  // two are equal only if the key is not before that entry either.
  if (found == entries.end() || KeyBefore(name, type, found->name, found->type)) return 0;
  return found->objectId;
}

Object* BuiltinAssetTable::Find(const TypeInfo* type, const char* name) const {
  if (name == nullptr) name = "";
  if (!ready && std::strcmp(name, kBuiltinAssetEarlyName) != 0) return nullptr;
  const GlobalObjectId id = FindId(type, name);
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  // A null type fails here even when FindId matched an entry without a type.
  if (object != nullptr && type != nullptr && IsA(object, type)) return object;
  ENGINE_REPORT(kReportError, "Asset named '%s' is not a built-in asset of this class", name);
  return nullptr;
}

BuiltinAssetTable* GetBuiltinAssetTable() { return gBuiltinAssetTable; }
bool IsBuiltinAssetTableBuilt() { return gBuiltinAssetTableBuilt; }

void CreateBuiltinAssetTable() {
  gBuiltinAssetTableBuilt = false;
  void* memory = AllocateAligned(sizeof(BuiltinAssetTable), kMemoryTagBuiltinAssets, 16, __FILE__, __LINE__);
  BuiltinAssetTable* table = nullptr;
  if (memory != nullptr) {
    table = new (memory) BuiltinAssetTable();
    table->entries.tag = kMemoryTagBuiltinAssets;
    table->ready = false;
  } else {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate the built-in asset table");
  }
  // Overwrites the pointer without freeing an earlier table, so call this only while none exists,
  // as StartBuiltinAssetTable does.
  gBuiltinAssetTable = table;
}

void DestroyBuiltinAssetTable() {
  gBuiltinAssetTableBuilt = false;
  BuiltinAssetTable* table = gBuiltinAssetTable;
  if (table == nullptr) return;
  table->fileName.Reset();
  table->entries.FreeStorage();
  table->~BuiltinAssetTable();
  FreeTagged(table, kMemoryTagBuiltinAssets);
  gBuiltinAssetTable = nullptr;
}

bool BuildBuiltinAssetTable(const char* fileName, const BuiltinAssetDefinition* definitions, uint32_t count) {
  BuiltinAssetTable* table = gBuiltinAssetTable;
  if (table == nullptr || table->ready) {
    ENGINE_ERROR("The built-in asset table %s", table == nullptr ? "does not exist" : "is already filled");
    return false;
  }
  if (fileName == nullptr) fileName = "";
  if (!table->fileName.Assign(fileName) && fileName[0] != '\0') return false;
  // Reserving for the whole batch first keeps the loop from stopping half way. After a failure the
  // table is still not ready, so a build may be tried again.
  if (!table->entries.ReserveElements(table->entries.size + count)) {
    ENGINE_REPORT(kReportMemoryError, "Could not store the %u built-in assets", count);
    return false;
  }
  ObjectFileRegistryInterface& files = GetObjectFileRegistryInterface();
  for (uint32_t i = 0; i < count; ++i) {
    const BuiltinAssetDefinition& definition = definitions[i];
    // Only the name pointer is stored: the definitions array may be temporary, but its texts must
    // outlive the table.
    const BuiltinAssetEntry entry{definition.name != nullptr ? definition.name : "", definition.type,
                                  definition.localId, 0,
                                  files.GetIdOfFileObject(table->fileName.CStr(), definition.localId), 1};
    table->entries.PushBack(entry);  // room reserved above
  }
  // The three rows that share the font name end up as classes 21, 28, 128. Being stable, the sort
  // lets the first of two equal definitions be the one found.
  std::stable_sort(table->entries.begin(), table->entries.end(), &EntryBefore);
  table->ready = true;
  gBuiltinAssetTableBuilt = true;
  return true;
}

void ReleaseBuiltinAssets() {
  BuiltinAssetTable* table = gBuiltinAssetTable;
  if (table == nullptr) return;
  for (const BuiltinAssetEntry& entry : table->entries) {
    if (Object* live = FindRegisteredObjectById(entry.objectId)) DestroyObjectNow(live);
  }
  // The ready flag stays set, so a later Find reports an error and another build is refused.
  table->entries.Clear();
}
