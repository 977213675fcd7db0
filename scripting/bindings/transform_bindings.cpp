// GameEngine.TransformComponent: the hand bodies of the transform block (turning about an axis,
// looking at a point, freeing the children, the hierarchy's capacity).
#include <cmath>

#include "foundation/math/matrix33.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/rotation.h"
#include "foundation/math/vector_operations.h"
#include "foundation/reporting/report.h"
#include "objects/transforms/transform.h"
#include "scripting_bindings.gen.h"

namespace {

// The axis a rotation turns into the look direction.
constexpr Float3 kForwardAxis{0.0f, 0.0f, 1.0f};

// The turn by angle (radians) about axis; false for an axis too short to give a direction.
bool AxisAngleRotation(const Float3& axis, float angle, Quat& out) {
  const float length = axis.Magnitude();
  if (!(length > kVectorEpsilon)) return false;
  const float s = std::sin(0.5f * angle) / length;
  out = Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * angle)};
  return true;
}

}  // namespace

bool Body_TransformComponent_RotateAroundWorldAxis(TransformComponent& native, const Float3& axis, float angle) {
  Quat turn;
  if (!AxisAngleRotation(axis, angle, turn)) return false;
  native.SetWorldRotation(QuaternionNormalize(turn * native.GetWorldRotation()));
  return true;
}

bool Body_TransformComponent_RotateAroundLocalAxis(TransformComponent& native, const Float3& axis, float angle) {
  Quat turn;
  if (!AxisAngleRotation(axis, angle, turn)) return false;
  native.SetLocalRotation(QuaternionNormalize(native.GetLocalRotation() * turn));
  return true;
}

void Body_TransformComponent_LookAtPoint(TransformComponent& native, const Float3& target, const Float3& up) {
  const Float3 position = native.GetWorldPosition();
  const Float3 direction{static_cast<float>(static_cast<double>(target.x) - position.x),
                         static_cast<float>(static_cast<double>(target.y) - position.y),
                         static_cast<float>(static_cast<double>(target.z) - position.z)};
  Quat rotation = kQuatIdentity;
  if (LookRotationToQuaternion(direction, up, rotation)) {
    native.SetWorldRotation(rotation);
    return;
  }
  // The direction runs along up (or is degenerate): turn the forward axis straight onto it.
  const float length = direction.Magnitude();
  if (!(length > kVectorEpsilon)) return;
  Matrix33 turn;
  QuaternionFromToRotation(kForwardAxis, direction * (1.0f / length), turn);
  Matrix3x3ToQuaternion(turn, rotation);
  native.SetWorldRotation(rotation);
}

void Body_TransformComponent_UnparentChildren(TransformComponent& native) {
  // Each re-parenting takes the first child off the list; a refused one would loop for ever.
  while (native.GetChildCount() > 0) {
    if (!native.GetChild(0)->SetParent(nullptr, kSetParentKeepWorldPose)) break;
  }
}

void Body_TransformComponent_SetHierarchyCapacity(TransformComponent& native, int32_t count) {
  const uint32_t nodes = native.GetHierarchyCount();
  uint32_t capacity = count < 0 ? 0 : static_cast<uint32_t>(count);
  if (capacity < nodes) {
    ENGINE_WARNING("A hierarchy capacity of %d is below the hierarchy's %u transforms; %u is used", count, nodes, nodes);
    capacity = nodes;
  }
  native.SetHierarchyCapacity(capacity);
}

