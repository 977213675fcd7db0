// GameEngine.NavigationObstacle: the hand bodies of the obstacle block. The centre and size are
// compared before they are written, so that setting the value the obstacle already has does not mark
// it for carving again.
#include "navigation/navigation_obstacle.h"

#include "navigation_bindings.gen.h"

namespace {

bool SameVector(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

void Body_NavigationObstacle_SetCenter(NavigationObstacle& native, const Float3& value) {
  if (!SameVector(native.GetCenter(), value)) native.SetCenter(value);
}

void Body_NavigationObstacle_GetSize(NavigationObstacle& native, Float3* out) {
  const Float3& half = native.GetExtents();
  *out = Float3{half.x * 2.0f, half.y * 2.0f, half.z * 2.0f};
}

void Body_NavigationObstacle_SetSize(NavigationObstacle& native, const Float3& value) {
  const Float3 half{value.x * 0.5f, value.y * 0.5f, value.z * 0.5f};
  if (!SameVector(native.GetExtents(), half)) native.SetExtents(half);
}
