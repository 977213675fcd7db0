// The table of clip value maps that a controller's clip binding set holds: one ClipBinding per clip
// (the clip, the value count its clip node uses, and where each value finds its curves), an index
// array, pointer slots and a block that the set's builder fills. Everything lives in blob memory of
// the allocator given; a table that cannot be made completely is not made at all (reported).
#pragma once

#include <cstdint>

#include "animation/clips/clip_blob.h"
#include "animation/values/clip_values.h"
#include "serialization/archives/blob_allocator.h"

struct ClipBinding {
  const ClipBlob* clip;
  uint32_t valueCount;
  ClipValueMap map;  // seven index arrays, each its own block; the integer table is the clip's
};

struct ClipBindingTable {
  uint32_t pointerSlotCount;
  uint32_t bindingCount;
  ClipBinding* bindings;
  uint32_t indexCount;
  int32_t* indices;    // each -1
  void* ownerBlock;    // set by the owner: a record with its child block at byte 4
  void** pointerSlots; // each null; a slot's block has its child block at byte 4
  int32_t firstMarker;   // -1
  int32_t secondMarker;  // -1
  uint32_t ownerWord;    // 0

  // Bindings start all zero, indices -1, slots null. Null (reported, nothing kept) when memory runs out.
  static ClipBindingTable* Create(uint32_t bindingCount, uint32_t pointerSlotCount, uint32_t indexCount,
                                  BlobAllocator& allocator);
  // Frees the slots' blocks, the bindings' index arrays, the arrays, the owner's block and the
  // record; null does nothing.
  static void Destroy(ClipBindingTable* table, BlobAllocator& allocator);
};
