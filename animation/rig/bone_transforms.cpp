#include "animation/rig/bone_transforms.h"

#include "objects/transforms/transform_hierarchy.h"

namespace {

bool SameXyz(const Float4& a, const Float4& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameQuat(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

bool SetLocalTRSQuiet(TransformHierarchy* hierarchy, int32_t node, const Float4& position, const Quat& rotation,
                      const Float4& scale) {
  const NodePose before = hierarchy->poses[node];
  // Stores the pose and refreshes the scale-dependent type bits.
  TransformHierarchy::SetNodePose(hierarchy, node, position, NormalizeOrIdentity(rotation), scale);
  const NodePose& after = hierarchy->poses[node];
  const bool positionChanged = !SameXyz(before.position, after.position);
  const bool rotationChanged = !SameQuat(before.rotation, after.rotation);
  const bool scaleChanged = !SameXyz(before.scale, after.scale);
  if (!positionChanged && !rotationChanged && !scaleChanged) return false;
  uint32_t mask = hierarchy->positionSystems;
  if (rotationChanged || scaleChanged) mask |= hierarchy->rotationSystems;
  if (scaleChanged) mask |= hierarchy->scaleSystems;
  TransformHierarchy::MarkSystemsChanged(hierarchy, node, mask);
  return true;
}
