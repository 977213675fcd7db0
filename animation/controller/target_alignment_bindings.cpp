// A target match a script starts: the weight mask as the four weights the component keeps.
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/target_weight_mask.h"
#include "animation_bindings.gen.h"

void Body_ControllerAnimationComponent_AlignToTarget(ControllerAnimationComponent& native, const Float3& position,
                                                     const Quat& rotation, int32_t kind, const TargetWeightMask& mask,
                                                     float startTime, float endTime) {
  const float weights[4] = {mask.positionWeight.x, mask.positionWeight.y, mask.positionWeight.z, mask.rotationWeight};
  native.StartTargetAlignment(position, rotation, kind, weights, startTime, endTime);
}
