// NavigationObstacle: what the navigation manager keeps of an obstacle component in its registry: the
// obstacle's registry index. The registry entry itself holds the obstacle's carving and crowd
// handles. The component (its shape, transfer and carving state) is built over these members.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

class NavigationObstacle {
 public:
  // Position in the manager's obstacle registry; -1 while not registered.
  int32_t registryIndex = -1;

  // The id of the obstacle's entity and whether a registered agent shares that entity (both are
  // answered by the component, which has no entity yet).
  GlobalObjectId GetEntityId() const { return 0; }
  bool SharesEntityWithRegisteredAgent() const { return false; }
};
