// NavigationObstacle: what the navigation manager keeps of an obstacle component in its registry: the
// obstacle's registry index. The registry entry itself holds the obstacle's carving and crowd
// handles. The component (its shape, transfer and carving state) is built over these members.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"

class NavigationObstacle {
 public:
  // Position in the manager's obstacle registry; -1 while not registered.
  int32_t registryIndex = -1;

  // The id of the obstacle's entity and whether a registered agent shares that entity (both are
  // answered by the component, which has no entity yet).
  GlobalObjectId GetEntityId() const { return 0; }
  bool SharesEntityWithRegisteredAgent() const { return false; }

  // What the per-frame synchronisation asks of an obstacle. Until the component gives them, an
  // obstacle does not carve, stands still at the origin and has no size: the answer of an absent
  // shape.
  void UpdateCarvingState() {}
  bool GetCarving() const { return false; }
  bool IsMoving() const { return false; }
  int32_t GetShapeKind() const { return 0; }  // 0 cylinder, else box
  Float3 GetScaledExtents() const { return {0.0f, 0.0f, 0.0f}; }
  Float3 GetVelocity() const { return {0.0f, 0.0f, 0.0f}; }
  // Centre and the three axes of the obstacle's frame in world space.
  void GetWorldFrame(Float3* centre, Float3* axisA, Float3* axisB, Float3* axisC) const {
    *centre = {0.0f, 0.0f, 0.0f};
    *axisA = {1.0f, 0.0f, 0.0f};
    *axisB = {0.0f, 1.0f, 0.0f};
    *axisC = {0.0f, 0.0f, 1.0f};
  }
};
