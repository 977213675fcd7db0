// The humanoid steps of the controller's passes (the feet goals after the evaluation; feet goals,
// goal solving, retargeting onto the skeleton in the write pass), supplied by the retargeting code
// once it is installed. Without them, or for a rig that is not humanoid, every step does nothing, as
// a rig without a human description asks.
#pragma once

struct RigEvaluationSet;

struct HumanoidRigSteps {
  // After the evaluation: the feet goals carried by the frame's motion, and the goal speeds.
  void (*applyMotionDeltaWithFeetPivot)(RigEvaluationSet& rig) = nullptr;
  void (*adjustFootGoals)(RigEvaluationSet& rig, bool reusePose) = nullptr;
  void (*applyHumanGoals)(RigEvaluationSet& rig, bool goalPass) = nullptr;
  void (*retargetToSkeleton)(RigEvaluationSet& rig) = nullptr;
};

// Null restores the empty steps.
void SetHumanoidRigSteps(const HumanoidRigSteps* steps);
const HumanoidRigSteps& GetHumanoidRigSteps();
