// GameEngine.NavigationAgent: the hand bodies of the agent block.
#include <limits>

#include "navigation/navigation_agent.h"
#include "navigation/navigation_script_hit.h"
#include "navigation/navigation_script_path.h"

#include "navigation_bindings.gen.h"

namespace {

// The agent's queries fill the hit with the nothing-found values (distance +infinity) when they fail.
bool WriteAgentHit(NavigationScriptHit* out, const NavigationHit& hit, bool found) {
  if (out != nullptr) *out = ToScriptHit(hit, found);
  return found;
}

NavigationHit EmptyHit() {
  NavigationHit hit;
  hit.SetFailure();
  return hit;
}

}  // namespace

float Body_NavigationAgent_GetRemainingDistance(NavigationAgent& native) {
  // The agent reports being outside the crowd; the script reads +infinity then.
  const float distance = native.GetRemainingDistance();
  return native.InCrowd() ? distance : std::numeric_limits<float>::infinity();
}

void Body_NavigationAgent_GetCurrentLinkData(NavigationAgent& native, PointLinkInfo* out) {
  // The agent clears the record first, so a missing link reads all zero.
  native.GetCurrentPointLinkInfo(out);
}

void Body_NavigationAgent_GetNextLinkData(NavigationAgent& native, PointLinkInfo* out) {
  native.GetNextPointLinkInfo(out);
}

bool Body_NavigationAgent_SetPath(NavigationAgent& native, ManagedObject* path) {
  const NavigationPath* record = NativePathOfScriptObject(path);
  return record != nullptr && native.AssignRoute(*record);
}

void Body_NavigationAgent_CopyPathTo(NavigationAgent& native, ManagedObject* path) {
  if (NavigationPath* record = NativePathOfScriptObject(path)) native.CopyRoute(*record);
}

bool Body_NavigationAgent_ComputePath(NavigationAgent& native, const Float3& target, ManagedObject* path) {
  NavigationPath* record = NativePathOfScriptObject(path);
  return record != nullptr && native.PlanRouteTo(target, *record) > 0;
}

bool Body_NavigationAgent_FindNearestEdge(NavigationAgent& native, NavigationScriptHit* hit) {
  NavigationHit result = EmptyHit();
  const bool found = native.FindNearestBoundary(result);
  return WriteAgentHit(hit, result, found);
}

bool Body_NavigationAgent_CastRayOnMesh(NavigationAgent& native, const Float3& target, NavigationScriptHit* hit) {
  NavigationHit result = EmptyHit();
  const bool found = native.CastAlongMesh(target, result);
  return WriteAgentHit(hit, result, found);
}

bool Body_NavigationAgent_SamplePathPosition(NavigationAgent& native, int32_t areaMask, float maxDistance,
                                             NavigationScriptHit* hit) {
  NavigationHit result = EmptyHit();
  // False means the walk ended within the mask: the hit then holds where it stopped, so only an agent
  // outside the crowd reads the nothing-found values.
  const bool found = native.ProbeRoute(static_cast<uint32_t>(areaMask), maxDistance, result);
  WriteAgentHit(hit, result, native.InCrowd());
  return found;
}
