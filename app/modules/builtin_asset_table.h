// The built-in asset table: the program's file of built-in resources holds default shaders, fonts,
// textures and meshes, which code everywhere asks for as "the built-in asset of class C called N".
// The table is sorted by (name, class) and maps each key to the object id of the asset in that file;
// the asset itself is loaded through the object model when first asked for. A key's class must match
// exactly: asking with a base class of the stored asset's class finds nothing.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"
#include "objects/core/type_registry.h"

constexpr MemoryTag kMemoryTagBuiltinAssets = 51;
// The one asset that may be asked for before the table is filled (the image start-up falls back on).
extern const char* const kBuiltinAssetEarlyName;
constexpr int32_t kBuiltinAssetEarlyLocalId = 10001;

struct BuiltinAssetEntry {
  const char* name;  // a fixed text of the program, not owned
  TypeInfo* type;    // may be null
  int32_t localId;
  int32_t reserved;  // always 0
  GlobalObjectId objectId;
  int32_t flag;  // set by the filler, read by nothing
};

// What the filler is given for each asset of the built-in resources file.
struct BuiltinAssetDefinition {
  const char* name;
  TypeInfo* type;
  int32_t localId;
};

struct BuiltinAssetTable {
  // The object id of the entry with exactly this name and class; 0 when there is none.
  GlobalObjectId FindId(const TypeInfo* type, const char* name) const;
  // The asset, loaded when it is not live; null (with an error report) when there is none or it is
  // not of the class. Before the table is ready only the early asset is looked up; any other name
  // yields null silently.
  Object* Find(const TypeInfo* type, const char* name) const;

  DynamicArray<BuiltinAssetEntry> entries;
  CoreString fileName;
  bool ready;
};

// Null before CreateBuiltinAssetTable and after DestroyBuiltinAssetTable.
BuiltinAssetTable* GetBuiltinAssetTable();
// Whether the table has been filled since it was created.
bool IsBuiltinAssetTableBuilt();
void CreateBuiltinAssetTable();
void DestroyBuiltinAssetTable();
// Fills the table once: the file name, one entry per definition with the id the object-file registry
// gives (file, local id), sorted; then ready. False (reported) without a table, when already filled,
// or when the entries cannot be stored.
bool BuildBuiltinAssetTable(const char* fileName, const BuiltinAssetDefinition* definitions, uint32_t count);
// Destroys every live asset of the table and empties it (the storage is kept).
void ReleaseBuiltinAssets();
