/*
 * Measures how far one bone is turned against its parent in the world pose matrices and logs the
 * angle in degrees. The component visitor is given the frame and the interval; the callback drops
 * components that have no such bone.
 */
#include "program/skinning_log.h"

#include <cmath>

#include "animation/controller/controller_animation_component.h"
#include "animation/rig/rig_description.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "program/clip_player_log.h"
#include "program/logged_objects.h"

namespace {

constexpr int32_t kLoggedBone = 1;
constexpr double kDegreesPerRadian = 57.29577951308232;

float Dot3(const Vector4f& a, const Vector4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void LogSkinningPoses(uint64_t frame) {
  VisitLoggedComponents<ControllerAnimationComponent>(
      frame, kClipPlayerLogInterval, [](ControllerAnimationComponent& component, Entity* entity) {
        const RigDescription* description = component.rig.description;
        const Skeleton* skeleton = description != nullptr ? description->GetSkeleton() : nullptr;
        // A component that drives transforms is left out, and so is a skeleton of one node, which
        // has no index 1.
        if (entity == nullptr || component.bindToTransforms != 0 || skeleton == nullptr ||
            skeleton->nodeCount <= static_cast<uint32_t>(kLoggedBone)) {
          return;
        }
        const int32_t parent = skeleton->Nodes()[kLoggedBone].parent;
        PoseMatrixArray* temporary = nullptr;
        Quat rootRotation{0, 0, 0, 1};
        const PoseMatrixArray* matrices = component.GetWorldPoseMatrices(&temporary, 0, &rootRotation);
        if (matrices != nullptr && parent >= 0 && matrices->count > static_cast<uint32_t>(kLoggedBone)) {
          // The bone's x axis in its parent's axes (the sample's bones turn about z only).
          const PoseMatrix* nodes = matrices->Matrices();
          const Vector4f& axis = nodes[kLoggedBone].columns[0];
          // The dot products are the axis's parts along the parent's y and x: an axis of (0.87,
          // 0.5, 0) in an unturned parent gives atan2(0.5, 0.87), about 30 degrees. The length of
          // the axis cancels out.
          const double angle = std::atan2(Dot3(axis, nodes[parent].columns[1]), Dot3(axis, nodes[parent].columns[0]));
          LogFormatted("skinning: %s bone %d rotation z %.2f\n", entity->GetName(), kLoggedBone,
                       angle * kDegreesPerRadian);
        }
        // Runs also when nothing was logged. The matrices may be the temporary ones, so they are
        // not read after this.
        ControllerAnimationComponent::ReleaseTemporaryPoseMatrices(temporary);
      });
}
