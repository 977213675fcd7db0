// NavigationAgent: what the navigation manager keeps of an agent component in its registry. The
// manager writes the agent's registry index and asks it to leave the crowd when the mesh goes and to
// try joining again when a surface arrives. The component itself (its entity, transfer, movement and
// crowd agent) is built over these members; until it is, the two crowd calls have nothing to do.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

class NavigationAgent {
 public:
  // Position in the manager's agent registry; -1 while not registered.
  int32_t registryIndex = -1;
  // Handle of the agent's crowd agent; -1 while it has none.
  int32_t crowdHandle = -1;

  // Drops the crowd agent (the mesh it stood on is going).
  void ReleaseCrowdAgent() {}
  // Joins the crowd when the agent has no crowd agent yet (a surface was added).
  void JoinCrowdIfAbsent() {}
  // The id of the agent's entity and whether a registered obstacle shares that entity (both are
  // answered by the component, which has no entity yet).
  GlobalObjectId GetEntityId() const { return 0; }
  bool SharesEntityWithRegisteredObstacle() const { return false; }
};
