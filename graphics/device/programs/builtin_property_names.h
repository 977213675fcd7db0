// The engine's own shader value names: four fixed tables (program parameters, built-in vectors,
// matrices and textures), each sorted by name for a binary search, with the aliases that name an
// index of their own table and the element counts that built-in arrays give their first index.
#pragma once

#include <cstdint>

constexpr int32_t kBuiltinParameterNameCount = 6;
constexpr int32_t kBuiltinVectorNameCount = 110;
constexpr int32_t kBuiltinMatrixNameCount = 19;
constexpr int32_t kBuiltinTextureNameCount = 22;

// Builds the tables once (nothing when they exist); ReleaseBuiltinPropertyNameTables frees them.
// The tables are read without a lock: they are built before any thread asks for a name.
void BuildBuiltinPropertyNameTables();
void ReleaseBuiltinPropertyNameTables();

// True and the index when the name (or an alias) is in the table; false, out untouched, otherwise.
bool FindBuiltinParameterName(const char* name, int32_t* index);
bool FindBuiltinVectorName(const char* name, int32_t* index);
bool FindBuiltinMatrixName(const char* name, int32_t* index);
bool FindBuiltinTextureName(const char* name, int32_t* index);

// The base name of an index (never an alias); "" for an index outside the table.
const char* GetBuiltinVectorName(int32_t index);
const char* GetBuiltinMatrixName(int32_t index);
const char* GetBuiltinTextureName(int32_t index);
// 1 unless an array alias starts a run of that many values at the index.
uint16_t GetBuiltinVectorElementCount(int32_t index);
uint16_t GetBuiltinMatrixElementCount(int32_t index);
