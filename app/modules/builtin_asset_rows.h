// The contents of the built-in asset table: the 63 assets of the built-in resources file by name,
// class and local id, filled once at graphics start.
#pragma once

#include <cstdint>

#include "app/modules/builtin_asset_table.h"
#include "objects/core/type_registry.h"

constexpr uint32_t kBuiltinAssetRowCount = 63;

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
// Destroys the table (the objects it names are destroyed with the other objects).
void ReleaseBuiltinAssetTable();
