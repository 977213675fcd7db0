// GameEngine.NavigationObstacle and GameEngine.NavigationLinkComponent: the hand bodies of their
// block. The obstacle's centre and size and the link's ends are compared before they are written, so
// that setting the value already there marks nothing again.
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_obstacle.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "scripting/wrappers/script_object_wrappers.h"

#include "navigation_bindings.gen.h"

namespace {

// Exact comparison without a tolerance, so even the smallest change is written. A NaN component
// never equals itself, so such a vector is written each time.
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
  // Scripts see full sizes while the obstacle keeps half extents: a size of (2, 4, 2) is stored as
  // (1, 2, 1). The comparison is made after halving, in the stored unit, so writing back the size
  // just read does not mark the obstacle dirty.
  const Float3 half{value.x * 0.5f, value.y * 0.5f, value.z * 0.5f};
  if (!SameVector(native.GetExtents(), half)) native.SetExtents(half);
}

void Body_NavigationLinkComponent_SetStart(NavigationLinkComponent& native, GlobalObjectId start) {
  if (start == native.GetStartTransform()) return;
  native.SetStartTransform(start);
  // The auto-update setting itself is passed as the changed mark, so with auto-update off the new
  // end is stored but not flagged as changed.
  native.SetEndsChanged(native.GetAutoUpdate());
}

void Body_NavigationLinkComponent_SetEnd(NavigationLinkComponent& native, GlobalObjectId end) {
  if (end == native.GetEndTransform()) return;
  native.SetEndTransform(end);
  native.SetEndsChanged(native.GetAutoUpdate());
}

ManagedObject* Body_NavigationLinkComponent_FromObjectId(int32_t id) {
  Object* object = id != 0 ? FindRegisteredObjectById(static_cast<GlobalObjectId>(id)) : nullptr;
  // An id can belong to an object of another class, so the type is checked before a wrapper is
  // fetched or made. Zero, unknown ids and other classes give null.
  if (object == nullptr || !IsA(object, &NavigationLinkComponent::typeInfo)) return nullptr;
  return GetOrCreateScriptObject(object);
}
