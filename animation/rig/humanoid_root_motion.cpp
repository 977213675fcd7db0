/*
 * Carries a humanoid's root and feet from one frame to the next, then writes the solved human pose
 * onto the main skeleton. Controller passes reach the code through a table of four steps, which
 * work on a shared root state, pose workspace and skeleton workspace. The root step leaves its
 * result in the pose workspace's transform, and the foot step measures root movement from it. Foot
 * goals get their weights in the foot step, are solved and cleared in the goal step, and remain in
 * the root state as the base of the next speed limit. The previous root is only read here.
 */
#include "animation/rig/humanoid_root_motion.h"

#include <cmath>

#include "animation/controller/controller_animation_component.h"
#include "animation/controller/humanoid_rig_steps.h"
#include "animation/rig/humanoid_reference_geometry.h"
#include "animation/rig/humanoid_retargeting.h"
#include "animation/rig/rig_math_constants.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/values/root_motion_output.h"

using namespace rig_constants;

namespace {

SimdFloat4 Mask(const bool (&lanes)[4]) { return LaneMask(lanes[0], lanes[1], lanes[2], lanes[3]); }
SimdFloat4 MotionLanes() { return Mask(kMotionScaledLanes); }
// Length over the kMotionScaledLanes alone, so movement in other lanes adds nothing to a foot's
// speed.
float MaskedLength(SimdFloat4 v) { return std::sqrt(FirstLane(Dot4(And4(v, MotionLanes()), And4(v, MotionLanes())))); }
SimdFloat4 Xyz(SimdFloat4 v) { return And4(v, LaneMask(true, true, true, false)); }
float Length4Xyz(SimdFloat4 v) { return std::sqrt(FirstLane(Dot3(v, v))); }

// Folds the null rig, missing human and empty skeleton cases into one null pointer, so a caller
// with a non-null result may rely on at least one human node.
const HumanoidDescription* HumanOf(const RigDescription* rig) { return IsHumanoidRig(rig) ? rig->GetHuman() : nullptr; }

// Lanes of v inside mask times factor.
SimdFloat4 ScaleLanes(SimdFloat4 v, SimdFloat4 mask, float factor) { return Select(mask, v * Splat(factor), v); }

// Needs a non-null human, so callers test that first in the same condition. Larger poses pass; one
// that is null or shorter than the human skeleton rejects the whole workspace.
bool PosesUsable(const HumanoidDescription* human, const HumanPoseWorkspace* poseWorkspace) {
  if (poseWorkspace == nullptr) return false;
  const uint32_t count = human->GetSkeleton()->nodeCount;
  for (const SkeletonPose* pose : poseWorkspace->poses) {
    if (pose == nullptr || pose->count < count) return false;
  }
  return true;
}

// Drops the weights but leaves goal transforms and hint positions in place.
void ClearGoalWeights(HumanoidPose* pose) {
  for (HumanoidGoal& goal : pose->goals) {
    goal.positionWeight = 0;
    goal.rotationWeight = 0;
    goal.hintWeight = 0;
  }
  pose->lookAtWeights = Vector4f{0, 0, 0, 0};
}

}  // namespace

bool IsHumanoidRig(const RigDescription* rig) {
  const HumanoidDescription* human = rig != nullptr ? rig->GetHuman() : nullptr;
  const Skeleton* skeleton = human != nullptr ? human->GetSkeleton() : nullptr;
  return skeleton != nullptr && skeleton->nodeCount > 0;
}

// Expects a quaternion already divided by its w: each lane is then a tangent, and atan turns it
// back into an angle.
SimdFloat4 QuaternionToAxisAngles(SimdFloat4 v) {
  // One library call per lane.
  return MakeFloat4(atanf(LaneOf(v, 0)), atanf(LaneOf(v, 1)), atanf(LaneOf(v, 2)), 0) * Splat(kAxisAngleFactor);
}

// Goes the opposite way to QuaternionToAxisAngles. The conversion to integer rounds to the nearest
// turn, so 0.75 of a turn becomes -0.25, the shorter way round. The clamp comes before the
// division by the cosine and so bounds the tangent.
SimdFloat4 TangentOfWrappedAngles(SimdFloat4 angles) {
  SimdFloat4 x = Xyz(angles);
  const SimdFloat4 turns = {_mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(x.v, _mm_set1_ps(1.0f / kFullTurn))))};
  x = (x - turns * Splat(kFullTurn)) * Splat(kWrappedAngleScale);
  x = Max4(Min4(x, Splat(kWrappedAngleClamp)), Splat(-kWrappedAngleClamp));
  SimdFloat4 sine, cosine;
  SinCos4(x, &sine, &cosine);
  const SimdFloat4 tangents = Xyz(sine * Reciprocal(cosine));
  return NormalizeQuat4(Select(LaneMask(true, true, true, false), tangents, Splat(1.0f)));
}

// Outside the guard, q and -q give the same quotient, so the sign of a quaternion does not affect
// the angles taken from it.
SimdFloat4 DivideByW(SimdFloat4 q) {
  float w = LaneOf(q, 3);
  if (std::fabs(w) < kAxisAngleSmallW) w = w < 0 ? -kAxisAngleSmallW : kAxisAngleSmallW;
  return q * Splat(1.0f / w);
}

// Builds the new root as previousRoot followed by the frame's delta, after shifting that delta so
// the point between the feet stays where the last frame stored it.
void ApplyMotionDeltaWithFeetPivot(const RigDescription* rig, const HumanMotionSettings* settings,
                                   RootStateRecord* state, HumanPoseWorkspace* poseWorkspace,
                                   SkeletonWorkspace* workspace) {
  const HumanoidDescription* human = HumanOf(rig);
  if (human == nullptr || settings == nullptr || state == nullptr || poseWorkspace == nullptr || workspace == nullptr ||
      workspace->motion == nullptr || workspace->secondHumanPose == nullptr) {
    return;
  }
  RootMotionOutput* motion = workspace->motion;
  const HumanoidPose* second = workspace->secondHumanPose;
  PoseTransform d = MotionDeltaFromVelocities(motion);
  // Where each foot was one step earlier, seen from the new root.
  SimdFloat4 previous[2];
  for (int32_t g = 0; g < 2; ++g) {
    const PoseTransform carried = ComposeTransforms(d, second->goals[g].transform);
    const PoseTransform& delta = g == 0 ? motion->goal0Delta : motion->goal1Delta;
    previous[g] = Load(ComposeTransforms(carried, InverseTransform(delta)).position);
  }
  const float t = motion->deltaTime;
  // Only the ratio of the two speeds is used below. A zero deltaTime makes both 0 and leads to the
  // even weight of 0.5.
  const float s0 = t != 0 ? MaskedLength(Load(motion->goal0Delta.position)) / t : 0.0f;
  const float s1 = t != 0 ? MaskedLength(Load(motion->goal1Delta.position)) / t : 0.0f;
  // The first frame has no stored pivot to hold on to, so it skips the correction but still stores
  // a pivot for the next one.
  if (state->firstFrame == 0) {
    // Uses the blend stored together with pivotPoint, so both describe the same point between the
    // feet. A blend of 0.25 lies a quarter of the way from foot 0 to foot 1.
    const SimdFloat4 pivot = previous[0] + (previous[1] - previous[0]) * Splat(state->pivotBlend);
    SimdFloat4 correction = Load(state->pivotPoint) - pivot;
    const float f = settings->pivotFactor * motion->horizontalMotionWeight;
    correction = ScaleLanes(correction, LaneMask(true, false, false, false), f);
    correction = And4(correction, Mask(kPivotKeptLanes));
    // Lanes inside kPivotScaledLanes keep their value from the steps above, where x alone was
    // multiplied by f; the lanes outside are multiplied here.
    correction = Select(Mask(kPivotScaledLanes), correction, correction * Splat(f));
    const SimdFloat4 moved = RotateVector(Load(d.rotation), Xyz(Load(d.scale) * correction));
    Store(d.position, Load(d.position) + moved);
    // The velocity must follow the corrected delta, and is set before the rootHeight scaling
    // below, so it stays in unscaled units.
    SetVelocityFromDelta(motion, d.position);
  }
  const float sum = s0 + s1;
  // Foot 0's share of the speed moves the pivot towards foot 1, the slower one. With speeds 3 and
  // 1, w is 0.75, and at full horizontalMotionWeight the blend is 0.75 too. At weight 0 it stays
  // kNeutralPivotBlend.
  float w = sum > 0 ? s0 / sum : 0.5f;
  w = w < 0 ? 0 : (w > 1 ? 1 : w);
  state->pivotBlend = kNeutralPivotBlend + motion->horizontalMotionWeight * (w - kNeutralPivotBlend);
  const SimdFloat4 g0 = Load(second->goals[0].transform.position);
  const SimdFloat4 g1 = Load(second->goals[1].transform.position);
  Store(state->pivotPoint, g0 + (g1 - g0) * Splat(state->pivotBlend));
  Store(d.position, ScaleLanes(Load(d.position), MotionLanes(), human->rootHeight));
  poseWorkspace->transform = ComposeTransforms(state->previousRoot, d);
}

// Checks only the rig, the index and the second pose; the remaining pointers must be valid, which
// AdjustFootGoals ensures before calling.
void AdjustFootGoal(int32_t k, const RigDescription* rig, const HumanMotionSettings* settings, RootStateRecord* state,
                    HumanPoseWorkspace* poseWorkspace, SkeletonWorkspace* workspace) {
  const HumanoidDescription* human = HumanOf(rig);
  if (human == nullptr || (k != 0 && k != 1) || workspace->secondHumanPose == nullptr) return;
  HumanoidGoal& G = workspace->secondHumanPose->goals[k];
  PoseTransform& P = k == 0 ? state->previousGoal0 : state->previousGoal1;
  const float step = settings->timeStep;
  const float perStep = step > 0 ? 1.0f / step : 0.0f;
  // The root's own movement in this step is added to the allowance, since a goal travels with the
  // body even when the foot's animation is still.
  const PoseTransform r = RelativeTransform(state->previousRoot, poseWorkspace->transform);
  const float rootSpeed = Length4Xyz(Load(r.position)) * perStep;
  const float rootAngularSpeed = Length4Xyz(QuaternionToAxisAngles(DivideByW(Load(r.rotation)))) * perStep;
  G.positionWeight = 1.0f;
  G.rotationWeight = 1.0f;
  const RootMotionOutput* motion = workspace->motion;
  if (settings->goalSpeedLimiting != 0 && state->firstFrame == 0 && motion != nullptr) {
    float allowed = (k == 0 ? motion->goal0Speed : motion->goal1Speed) + rootSpeed;
    float allowedAngular = (k == 0 ? motion->goal0AngularSpeed : motion->goal1AngularSpeed) + rootAngularSpeed;
    const SimdFloat4 inverse = Conjugate(Load(P.rotation));
    SimdFloat4 dp = RotateVector(inverse, Xyz(Load(G.transform.position) - Load(P.position)));
    SimdFloat4 dq = NormalizeQuaternion(QuaternionMultiply(inverse, Load(G.transform.rotation)));
    const float length = Length4Xyz(dp);
    if (length > 0) {
      // A zero time step allows no movement at all.
      const float speed = step > 0 ? length * perStep : INFINITY;
      // An allowance at or below the threshold becomes 0, which holds the foot at its previous
      // position.
      if (!(allowed > kGoalSpeedThreshold)) {
        allowed = 0;
      } else if (allowed > 1.0f) {
        allowed *= kGoalSpeedMargin;
      }
      // The factor never exceeds 1, so a step is shortened but not stretched. A move of 0.1 in a
      // step of 0.05 has speed 2; if 0.5 is allowed, the factor is 0.25 and 0.025 remains.
      dp = dp * Splat((allowed < speed ? allowed : speed) / speed);
    }
    // Rotation is limited in the same way, on angles instead of quaternion lanes, and rebuilt
    // afterwards. A zero angle leaves dq as it is and avoids dividing by zero.
    SimdFloat4 angles = QuaternionToAxisAngles(DivideByW(dq));
    const float angle = Length4Xyz(angles);
    if (angle > 0) {
      const float speed = step > 0 ? angle * perStep : INFINITY;
      if (!(allowedAngular > kGoalAngularThreshold)) {
        allowedAngular = 0;
      } else if (allowedAngular > kGoalAngularMarginThreshold) {
        allowedAngular *= kGoalSpeedMargin;
      }
      angles = angles * Splat((allowedAngular < speed ? allowedAngular : speed) / speed);
      dq = TangentOfWrappedAngles(angles);
    }
    PoseTransform limited;
    Store(limited.position, Load(P.position) + RotateVector(Load(P.rotation), Xyz(Load(P.scale) * dp)));
    Store(limited.rotation, NormalizeQuaternion(QuaternionMultiply(Load(P.rotation), dq)));
    Store(limited.scale, Load(P.scale) * Load(kGoalScale));
    P = limited;
    G.transform = limited;
  }
  // The goals move apart along their own z axes, goal 0 by -v and goal 1 by +v. A feetSpacing of
  // 0.1 with rootHeight 0.9 gives 0.09 each, before the root's scale. Lanes outside
  // kFeetSpacingLanes keep their position.
  float v = human->feetSpacing * human->rootHeight;
  if (k == 0) v = -v;
  const SimdFloat4 offset =
      RotateVector(Load(G.transform.rotation), MakeFloat4(0, 0, v, 0)) * Load(state->previousRoot.scale);
  const SimdFloat4 position = Load(G.transform.position);
  Store(G.transform.position, Select(Mask(kFeetSpacingLanes), position + offset, position));
}

void AdjustFootGoals(const RigDescription* rig, const HumanMotionSettings* settings, SkeletonWorkspace* workspace,
                     RootStateRecord* state, HumanPoseWorkspace* poseWorkspace, bool reusePose) {
  const HumanoidDescription* human = HumanOf(rig);
  if (human == nullptr || settings == nullptr || workspace == nullptr || state == nullptr ||
      workspace->humanPose == nullptr || workspace->secondHumanPose == nullptr || !PosesUsable(human, poseWorkspace)) {
    return;
  }
  const PoseTransform root = state->previousRoot;
  HumanoidPose temporary;
  const HumanoidPose* extra = nullptr;
  if (reusePose) {
    HumanoidPose::Copy(workspace->humanPose, workspace->secondHumanPose, false);
  } else {
    // The conversion below receives secondHumanPose as well, so its present contents are passed
    // separately as a local copy.
    temporary = *workspace->secondHumanPose;
    extra = &temporary;
  }
  HumanPoseToSkeletonPose(human, workspace->humanPose, extra, root, workspace->secondHumanPose,
                          poseWorkspace->poses[0], poseWorkspace->poses[1]);
  // Must come before the foot adjustment, which sets the position and rotation weights of goals 0
  // and 1 to 1; clearing afterwards would switch them off again.
  ClearGoalWeights(workspace->secondHumanPose);
  if (settings->adjustFeetGoals != 0) {
    AdjustFootGoal(0, rig, settings, state, poseWorkspace, workspace);
    AdjustFootGoal(1, rig, settings, state, poseWorkspace, workspace);
  }
}

// Solves the weighted goals on poses[0]. With no weights and no hints wanted, the skeleton passes
// are skipped, yet the foot goals are still stored for the next frame.
void ApplyHumanGoals(const RigDescription* rig, const HumanMotionSettings* settings, SkeletonWorkspace* workspace,
                     RootStateRecord* state, HumanPoseWorkspace* poseWorkspace, bool computeHints) {
  (void)settings;
  const HumanoidDescription* human = HumanOf(rig);
  if (human == nullptr || workspace == nullptr || state == nullptr || workspace->secondHumanPose == nullptr ||
      !PosesUsable(human, poseWorkspace)) {
    return;
  }
  HumanoidPose* pose = workspace->secondHumanPose;
  const Vector4f& look = pose->lookAtWeights;
  bool active = look.x > 0 || look.y > 0 || look.z > 0 || look.w > 0;
  for (int32_t g = 0; g < kHumanoidGoalCount && !active; ++g) {
    const HumanoidGoal& goal = pose->goals[g];
    active = goal.positionWeight > 0 || goal.rotationWeight > 0 || goal.hintWeight > 0;
  }
  SkeletonPose* const* poses = poseWorkspace->poses;
  // The root must be in node 0 before the global pose is computed from it.
  poses[0]->Transforms()[0] = pose->root;
  if (computeHints || active) {
    PoseLocalToGlobal(human->GetSkeleton(), poses[0], poses[1]);
    if (computeHints) {
      for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
        // Hints are read from the global pose before the solve, so they reflect the animated
        // limbs.
        pose->goals[g].hintPosition = GetGoalReferencePosition(human, poses[1], g);
      }
    }
    if (active) ApplyHumanPoseIK(human, pose, poses[0], poses[1], poses[2]);
  }
  state->previousGoal0 = pose->goals[0].transform;
  state->previousGoal1 = pose->goals[1].transform;
  ClearGoalWeights(pose);
}

// Writes the human pose below main node map[0] and alters poses[1] on the way, so that pose must
// be a disposable copy. At least two human nodes are needed because h[0] and h[1] are both
// rewritten.
void WriteHumanPoseToSkeleton(const RigDescription* rig, const PoseTransform& rootTransform,
                              HumanPoseWorkspace* poseWorkspace, SkeletonPose* skeletonPose) {
  const Skeleton* main = rig->GetSkeleton();
  const SkeletonPose* reference = rig->GetReferencePose();
  SkeletonPose* human = poseWorkspace->poses[1];
  const uint32_t humanCount = rig->humanToMainNodes.count < human->count ? rig->humanToMainNodes.count : human->count;
  if (main == nullptr || reference == nullptr || skeletonPose == nullptr || humanCount < 2 ||
      skeletonPose->count < main->nodeCount || main->nodeCount == 0) {
    return;
  }
  const int32_t* map = rig->humanToMainNodes.Elements();
  const int32_t n = map[0];
  // Main nodes without a human counterpart keep the reference pose.
  CopyPose(reference, skeletonPose);
  PoseTransform* mainPose = skeletonPose->Transforms();
  mainPose[0] = rootTransform;
  if (n < 0 || static_cast<uint32_t>(n) >= main->nodeCount) return;
  // Main node n's global placement under the root, and the hips' global placement in the human pose.
  PoseTransform global = mainPose[n];
  for (int32_t node = main->Nodes()[n].parent; node >= 0; node = main->Nodes()[node].parent) {
    global = ComposeTransforms(mainPose[node], global);
  }
  PoseTransform* h = human->Transforms();
  const PoseTransform hipsGlobal = ComposeTransforms(h[0], h[1]);
  // Re-expresses the hips relative to node n, so their global placement survives the change of
  // parent. Without rotation or scale, hips at x 5 and node n at x 2 give a local x of 3.
  h[1] = RelativeTransform(global, hipsGlobal);
  // The loop below also writes map[0], so h[0] takes node n's own value and that write changes
  // nothing.
  h[0] = mainPose[n];
  for (uint32_t i = 0; i < humanCount; ++i) {
    const int32_t target = map[i];
    if (target >= 0 && static_cast<uint32_t>(target) < main->nodeCount) mainPose[target] = h[i];
  }
}

void RetargetHumanPoseToSkeleton(const RigDescription* rig, const HumanMotionSettings* settings,
                                 SkeletonWorkspace* workspace, const PoseTransform& rootTransform,
                                 HumanPoseWorkspace* poseWorkspace) {
  (void)settings;
  const HumanoidDescription* human = HumanOf(rig);
  if (human == nullptr || workspace == nullptr || !PosesUsable(human, poseWorkspace)) return;
  // Twist distribution and the write to the main skeleton change their input, so they run on a
  // copy and leave poses[0] as solved.
  CopyPose(poseWorkspace->poses[0], poseWorkspace->poses[1]);
  DistributeLimbTwists(human, poseWorkspace->poses[1], poseWorkspace->poses[2]);
  WriteHumanPoseToSkeleton(rig, rootTransform, poseWorkspace, workspace->pose);
}

namespace {

void FeetPivotStep(RigEvaluationSet& r) {
  ApplyMotionDeltaWithFeetPivot(r.description, r.settings, r.rootState, r.humanWorkspace, r.workspace);
}
void FootGoalsStep(RigEvaluationSet& r, bool reusePose) {
  AdjustFootGoals(r.description, r.settings, r.workspace, r.rootState, r.humanWorkspace, reusePose);
}
void HumanGoalsStep(RigEvaluationSet& r, bool computeHints) {
  ApplyHumanGoals(r.description, r.settings, r.workspace, r.rootState, r.humanWorkspace, computeHints);
}
void RetargetStep(RigEvaluationSet& r) {
  // Checked here because previousRoot is read before the call; the other steps leave null checks
  // to the functions they call.
  if (r.rootState == nullptr) return;
  RetargetHumanPoseToSkeleton(r.description, r.settings, r.workspace, r.rootState->previousRoot, r.humanWorkspace);
}

const HumanoidRigSteps kSteps{&FeetPivotStep, &FootGoalsStep, &HumanGoalsStep, &RetargetStep};

}  // namespace

// Only the table's address is handed over, which stays valid because kSteps lives as long as the
// program.
void InstallHumanoidRigSteps(bool install) { SetHumanoidRigSteps(install ? &kSteps : nullptr); }
