// The contents of the built-in asset table: the assets of the built-in resources file by name,
// class and local id, filled once at graphics start.
#pragma once

#include <cstdint>

#include "app/modules/builtin_asset_table.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/script_runtime_interface.h"

constexpr uint32_t kBuiltinAssetRowCount = 107;

struct BuiltinAssetRow {
  const char* name;
  ClassId classId;  // the class the entry is registered under
  int32_t localId;
};

// The rows in fill order.
const BuiltinAssetRow* GetBuiltinAssetRows();
// Fills the table from the rows, each with the class typeOf gives for its id (the registered
// classes by default; one this build lacks gives an entry without a type). False (reported) when the
// table is missing, already filled, or cannot hold the rows.
using BuiltinAssetClassLookup = TypeInfo* (*)(ClassId classId);
bool FillBuiltinAssetTable(const char* fileName, BuiltinAssetClassLookup typeOf = &FindTypeById);
// Creates the table when needed and fills it from the built-in resources file.
bool StartBuiltinAssetTable();
// The script binding that loads a built-in asset by managed type: the asset of that name whose
// engine class is the type's, as its wrapper when that is of the type (or derives from it); null
// otherwise. An empty name raises a managed argument exception.
ManagedObject* LoadBuiltinAssetForManagedType(ManagedObject* typeObject, const CoreString& name);
// Destroys the table (the objects it names are destroyed with the other objects).
void ReleaseBuiltinAssetTable();
