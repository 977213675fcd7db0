// The humanoid steps of the controller's write pass (feet goals, goal solving, retargeting onto the
// skeleton), supplied by the retargeting code once it is installed. Without them, or for a rig that
// is not humanoid, every step does nothing, as a rig without a human description asks.
#pragma once

struct RigEvaluationSet;

struct HumanoidRigSteps {
  void (*adjustFootGoals)(RigEvaluationSet& rig, bool reusePose) = nullptr;
  void (*applyHumanGoals)(RigEvaluationSet& rig, bool goalPass) = nullptr;
  void (*retargetToSkeleton)(RigEvaluationSet& rig) = nullptr;
};

// Null restores the empty steps.
void SetHumanoidRigSteps(const HumanoidRigSteps* steps);
const HumanoidRigSteps& GetHumanoidRigSteps();
