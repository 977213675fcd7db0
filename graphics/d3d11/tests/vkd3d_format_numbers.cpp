// The format numbers of the vkd3d headers, by name, for the comparison with the back-end's own.
// Only the enumeration is wanted, not the system headers around it.
#define COM_NO_WINDOWS_H
#include <vkd3d/vkd3d_dxgiformat.h>

#include <cstdint>
#include <cstring>

#include "graphics/d3d11/tests/tested_format_names.h"

uint32_t GetVkd3dFormatNumber(const char* name) {
  struct Row {
    const char* name;
    uint32_t value;
  };
#define ENGINE_FORMAT_ROW(name) {#name, DXGI_FORMAT_##name},
  static const Row kRows[] = {ENGINE_D3D11_TESTED_FORMATS(ENGINE_FORMAT_ROW)};
#undef ENGINE_FORMAT_ROW
  for (const Row& row : kRows) {
    if (strcmp(row.name, name) == 0) return row.value;
  }
  return UINT32_MAX;
}
