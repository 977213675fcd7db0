// The record of one ray or sweep hit. Its layout is also the element layout of the managed hit
// arrays handed to scripts (the managed struct is declared to match it): 48 bytes on a 64-bit build,
// with the collider at 40, which becomes the collider's managed reference when handed to scripts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/vector_math.h"

class CollisionComponent;
struct PxRaycastHit;

struct SceneQueryHit {
  Float3 point;
  Float3 normal;
  // For a triangle-mesh shape the triangle of the source mesh, else -1.
  int32_t faceIndex;
  float distance;
  float u;  // barycentric coordinates of ray hits (0 for sweeps)
  float v;
  CollisionComponent* collider;

  // The texture coordinate the hit lands on: on a mesh collider the face's UVs of the given set
  // (1: the second set when the mesh has one, else the first) blended by u and v; on a terrain the
  // hit's place across the terrain; (0, 0) for any other collider or none.
  void GetTextureCoord(int32_t channel, float& outU, float& outV) const;
};
static_assert(offsetof(SceneQueryHit, collider) == 40, "the managed hit keeps the collider at 40");
static_assert(sizeof(SceneQueryHit) == 48, "the managed hit is 48 bytes");

// The trigger modes of queries: the system's setting, without trigger shapes, with them.
constexpr int32_t kQueryTriggersDefault = 0;
constexpr int32_t kQueryTriggersIgnore = 1;
constexpr int32_t kQueryTriggersInclude = 2;

// A kit ray hit as the engine's record (the collider from the hit's shape).
SceneQueryHit ToSceneQueryHit(const PxRaycastHit& kit);
