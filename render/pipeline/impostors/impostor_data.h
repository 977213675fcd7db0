// ImpostorData: the card of an impostor, shared by an asset, its copies and the render nodes in
// flight, and copied before a writer changes it while others hold it. The card is a 2D outline
// (corners in card units and triangles over them) of a given width, height and bottom offset, and
// the texture rectangle of each pre-rendered view, the views covering one full turn in equal steps.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "foundation/memory/memory_manager.h"

struct ImpostorData {
  std::atomic<int32_t> references{1};
  MemoryTag label = kMemoryTagDefault;
  float width = 0.0f;
  float height = 0.0f;
  float bottom = 0.0f;
  DynamicArray<Float4> viewRectangles;
  DynamicArray<Float2> vertices;
  DynamicArray<uint16_t> indices;

  // Null (reported) when there is no room.
  static ImpostorData* Create(MemoryTag label);
  // A copy with one reference, its arrays under the same label; null (reported) when there is no room.
  ImpostorData* CreateCopy() const;
  void AddReference() { references.fetch_add(1, std::memory_order_relaxed); }
  // Frees the data with its label when the last reference goes.
  void Release();
  // Empties the three arrays and frees their storage.
  void FreeArrays();
  int32_t GetReferenceCount() const { return references.load(std::memory_order_acquire); }
};
