// How the device layer reaches the flat form of a shader value sheet (the recording device writes
// sheets into its command stream in it, the render worker reads them back in place). The render
// pipeline owns the sheet and fills these when its shader system starts; until then every member is
// null and a device that needs them records no sheet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/device/device_types.h"

struct ShaderValueSheetFlatHooks {
  size_t (*getFlatSize)(const ShaderValueSheet* sheet) = nullptr;
  void (*writeFlat)(const ShaderValueSheet* sheet, void* block) = nullptr;
  // Makes sheet a borrowed view of block; false when the block is damaged.
  bool (*readFlat)(ShaderValueSheet* sheet, const void* block, size_t byteSize) = nullptr;
  // A sheet of its own that views block (for one call of the render worker), and its end; null when
  // the block is damaged or there is no memory.
  ShaderValueSheet* (*newFlatView)(const void* block, size_t byteSize) = nullptr;
  void (*deleteFlatView)(ShaderValueSheet* sheet) = nullptr;
  // One more and one less reference on a shared sheet (the last one frees it).
  void (*addReference)(ShaderValueSheet* sheet) = nullptr;
  void (*release)(ShaderValueSheet* sheet) = nullptr;
  // The value a command-list patch takes (kind: a CommandPatchKind): by index within its category
  // when valueIndex is not negative, else by name; its elements and their count. False when the
  // sheet has no such value.
  bool (*findPatchValue)(const ShaderValueSheet* sheet, int32_t kind, int32_t valueIndex, int32_t nameId,
                         const uint8_t** data, uint32_t* elementCount) = nullptr;
};

void SetShaderValueSheetFlatHooks(const ShaderValueSheetFlatHooks& hooks);
const ShaderValueSheetFlatHooks& GetShaderValueSheetFlatHooks();
