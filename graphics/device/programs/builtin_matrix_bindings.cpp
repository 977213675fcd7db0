/*
 * Files a scanned parameter under its built-in index, so a name and its alias share an entry:
 * _ProgramPerDraw and _PerDraw both fill entry 1.
 */
#include "graphics/device/programs/builtin_matrix_bindings.h"

void BuiltinMatrixBindings::Clear() {
  for (BuiltinMatrixBinding& entry : entries) entry = {-1, 0, 0, 0, 0, -1};
}

bool BuiltinMatrixBindings::TrySet(BuiltinMatrixBindings& table, const char* name, int32_t location, uint16_t rows,
                                   uint16_t columns, uint32_t arraySize, uint8_t kind, int32_t constantBuffer) {
  // Returns at once when the tables exist; without them no name would be found.
  BuildBuiltinPropertyNameTables();
  int32_t index = -1;
  if (!FindBuiltinParameterName(name, &index) || index < 0 || index >= kBuiltinParameterNameCount) return false;
  table.entries[index] = {location, rows, columns, arraySize, kind, constantBuffer};
  return true;
}
