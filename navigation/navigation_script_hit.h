// The navigation queries' result as scripts receive it: the managed record's layout (36 bytes, the
// hit a 32-bit boolean), filled from the manager's NavigationHit field by field, so no padding byte
// of the native record reaches the managed one.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/math/vector_math.h"
#include "navigation/navigation_query_results.h"

struct NavigationScriptHit {
  Float3 position;
  Float3 normal;
  float distance;
  uint32_t mask;
  int32_t hit;
};
static_assert(sizeof(NavigationScriptHit) == 36, "the managed navigation hit is 36 bytes");

// A query that found nothing reads distance +infinity on the managed side.
inline NavigationScriptHit ToScriptHit(const NavigationHit& hit, bool found) {
  NavigationScriptHit out;
  out.position = hit.position;
  out.normal = hit.normal;
  out.distance = found ? hit.distance : std::numeric_limits<float>::infinity();
  out.mask = found ? hit.mask : 0;
  out.hit = hit.hit != 0 ? 1 : 0;
  return out;
}
