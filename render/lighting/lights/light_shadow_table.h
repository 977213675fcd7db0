// The per-camera table that keeps each light's shadow render target and shadow values between the
// passes of one camera render: ordered by the light's identifier, made by the camera's constructor
// and emptied at the end of each of its renders (the targets go back to the pool).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"

class RenderTarget;

constexpr MemoryTag kMemoryTagLightShadowTable = 64;
constexpr int32_t kShadowCascadeCount = 4;

// What the shadow passes fill for a light and its receivers read.
struct LightShadowValues {
  Matrix44 worldToShadow[kShadowCascadeCount];
  Float4 cascadeSpheres[kShadowCascadeCount];
  Float4 splitNear;
  Float4 splitFar;
  Float4 parameters;
};

struct LightShadowEntry {
  RenderTarget* shadowMap;  // one pool reference, given back by ReleaseAll
  LightShadowValues values;
};

struct LightShadowTable {
  struct Node {
    int32_t lightId;
    LightShadowEntry entry;
  };
  DynamicArray<Node> nodes;  // sorted by light id

  // Null, reported, when memory runs out.
  static LightShadowTable* Create();
  // Frees the nodes and the table; a null table is accepted.
  static void Destroy(LightShadowTable* table);
  static LightShadowEntry* Find(LightShadowTable* table, int32_t lightId);
  // Inserts a copy when the identifier is new; an existing entry stays as it is. False (reported)
  // when memory runs out.
  static bool Insert(LightShadowTable* table, const LightShadowEntry& entry, int32_t lightId);
  // Gives every entry's target back to the render-target pool and empties the table.
  static void ReleaseAll(LightShadowTable* table);
};
