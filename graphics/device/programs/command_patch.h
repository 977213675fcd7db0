// Where a recorded command list takes values from a shader value sheet at each execution: a patch
// names the value (by its index in the sheet's category, or by name id when the index is negative;
// a name with bit 30 or 31 set is a built-in value of the device, indexed by its low 30 bits) and the
// byte offset in the list's command bytes where elementCount elements of its kind are written.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_types.h"

struct CommandPatch {
  int32_t valueIndex;
  int32_t nameId;
  int32_t offset;
  int32_t reserved;
  uint16_t elementCount;
};

enum CommandPatchKind : int32_t {
  kCommandPatchFloat = 0,
  kCommandPatchVector = 1,
  kCommandPatchMatrix = 2,
  // The texture id word of a stream's texture binding.
  kCommandPatchTexture = 3,
  // The value word of a stream's buffer binding.
  kCommandPatchBuffer = 4,
  kCommandPatchKindCount = 5,
};

// Bytes of one element of each kind in the command bytes.
constexpr uint32_t kCommandPatchElementSize[kCommandPatchKindCount] = {4, 16, 64, 4, 4};

// The patch tables a recording fills, one per kind, in recording order.
struct CommandPatchTables {
  DynamicArray<CommandPatch> tables[kCommandPatchKindCount];
  // Values the writer could not record as a patch (the list must then not run again).
  int32_t unpatchable = 0;

  CommandPatchTables() {
    for (DynamicArray<CommandPatch>& table : tables) table.tag = kMemoryTagDeviceArray;
  }
  ~CommandPatchTables() { FreeStorage(); }
  CommandPatchTables(const CommandPatchTables&) = delete;
  CommandPatchTables& operator=(const CommandPatchTables&) = delete;
  bool Add(int32_t kind, const CommandPatch& patch) {
    if (tables[kind].PushBack(patch) != nullptr) return true;
    ++unpatchable;
    return false;
  }
  void Clear() {
    for (DynamicArray<CommandPatch>& table : tables) table.Clear();
    unpatchable = 0;
  }
  void FreeStorage() {
    for (DynamicArray<CommandPatch>& table : tables) {
      table.FreeStorage();
      table.data = nullptr;
      table.size = 0;
      table.capacity = 0;
    }
  }
};
