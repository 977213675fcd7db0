// The physics system's query storage: the kit's touch buffers (128 entries each, so the kit hands
// touches over in batches of at most 128) and the two result arrays of the all-hits and
// all-colliders queries, cleared by each query that fills them and valid until the next one.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "physics/queries/scene_query_hit.h"
#include "platform/physics_sdk/px_query.h"

constexpr uint32_t kQueryTouchBufferSize = 128;

struct SceneQueryBuffers {
  SceneQueryBuffers();
  ~SceneQueryBuffers();
  SceneQueryBuffers(const SceneQueryBuffers&) = delete;
  SceneQueryBuffers& operator=(const SceneQueryBuffers&) = delete;

  DynamicArray<PxSweepHit> sweepHits;
  DynamicArray<PxRaycastHit> rayHits;
  DynamicArray<PxOverlapHit> overlapHits;
  DynamicArray<CollisionComponent*> colliders;
  DynamicArray<SceneQueryHit> hits;
};
