// Where a GPU program's built-in matrix parameters live: one entry per built-in matrix parameter
// name, filled while the program's parameters are scanned.
#pragma once

#include <cstdint>

#include "graphics/device/programs/builtin_property_names.h"

struct BuiltinMatrixBinding {
  int32_t location;  // -1: the program has no such parameter
  uint16_t rows;
  uint16_t columns;
  uint32_t arraySize;
  uint8_t kind;
  int32_t constantBuffer;  // the program's constant buffer holding it; -1: a loose parameter
};

struct BuiltinMatrixBindings {
  BuiltinMatrixBinding entries[kBuiltinParameterNameCount];

  // Every entry without a location.
  void Clear();
  // When name is a built-in matrix parameter name, stores the values in its entry and returns true;
  // otherwise false and nothing changes (the parameter is an ordinary one).
  static bool TrySet(BuiltinMatrixBindings& table, const char* name, int32_t location, uint16_t rows,
                     uint16_t columns, uint32_t arraySize, uint8_t kind, int32_t constantBuffer = -1);
};
