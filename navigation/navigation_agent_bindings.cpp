// GameEngine.NavigationAgent: the hand bodies of the agent block.
#include <limits>

#include "navigation/navigation_agent.h"

#include "navigation_bindings.gen.h"

float Body_NavigationAgent_GetRemainingDistance(NavigationAgent& native) {
  // The agent reports being outside the crowd; the script reads +infinity then.
  const float distance = native.GetRemainingDistance();
  return native.InCrowd() ? distance : std::numeric_limits<float>::infinity();
}
