// What managed scripts read and change of a controller animation component's rig: the motion
// settings, which transforms the skeleton binding drives, the skeleton asset's questions, the root
// state and the motion results, and the humanoid pose between evaluations (for the layer IK
// callbacks). Each answers a neutral value (0, origin, identity, null) when what it reads is not
// there: a rig that is not bound, a skeleton asset that does not resolve or has no human part.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

class ControllerAnimationComponent;
class TransformComponent;

// Motion settings of the bound rig.
float GetPivotCorrectionFactor(const ControllerAnimationComponent& component);
void SetPivotCorrectionFactor(ControllerAnimationComponent& component, float value);
uint8_t GetGoalSpeedLimiting(const ControllerAnimationComponent& component);
void SetGoalSpeedLimiting(ControllerAnimationComponent& component, uint8_t value);
uint8_t GetNoSecondPose(const ControllerAnimationComponent& component);
// Also what the evaluation constants tell the graph.
void SetNoSecondPose(ControllerAnimationComponent& component, uint8_t value);
bool HasRootBindings(const ControllerAnimationComponent& component);

// The skeleton binding: whether it drives the transform, and the transform of a human bone.
bool IsTransformBound(const ControllerAnimationComponent& component, const TransformComponent* transform);
TransformComponent* GetBoneTransform(const ControllerAnimationComponent& component, int32_t humanBone);

// The skeleton asset.
bool IsSkeletonAssetValid(const ControllerAnimationComponent& component);
bool IsHumanoid(const ControllerAnimationComponent& component);
bool HasRootNode(const ControllerAnimationComponent& component);
// 1 without a human description.
float GetHumanScale(const ControllerAnimationComponent& component);
// The foot joint lengths of the first and second foot; 0 without a human description.
float GetFirstFootLength(const ControllerAnimationComponent& component);
float GetSecondFootLength(const ControllerAnimationComponent& component);

// Root state (the rig bound) and motion results (always).
void SetRootPosition(ControllerAnimationComponent& component, const Float3& position);
void SetRootRotation(ControllerAnimationComponent& component, const Quat& rotation);
// Flags: 1 world position, 2 world rotation, 8 the approximate world scale into the root scale.
constexpr uint32_t kCopyRootPosition = 1;
constexpr uint32_t kCopyRootRotation = 2;
constexpr uint32_t kCopyRootScale = 8;
// entry point for scripts' root-state copy (no binding row in game's tables): nothing in game calls it.
void CopyTransformToRootState(ControllerAnimationComponent& component, uint32_t flags);
float GetPivotBlend(const ControllerAnimationComponent& component);
float GetMotionVerticalWeight(const ControllerAnimationComponent& component);

// The humanoid pose the evaluation writes and the solve reads. Goals 0..3; others are ignored.
Float3 GetBodyRootPosition(const ControllerAnimationComponent& component);
void SetBodyPosition(ControllerAnimationComponent& component, const Float3& position);
Quat GetBodyRootRotation(const ControllerAnimationComponent& component);
void SetBodyRotation(ControllerAnimationComponent& component, const Quat& rotation);
Float3 GetGoalPosition(const ControllerAnimationComponent& component, int32_t goal);
void SetGoalPosition(ControllerAnimationComponent& component, int32_t goal, const Float3& position);
// Stored without the goal's fixed rotation offset, read with it.
Quat GetGoalRotation(const ControllerAnimationComponent& component, int32_t goal);
void SetGoalRotation(ControllerAnimationComponent& component, int32_t goal, const Quat& rotation);
float GetGoalPositionWeight(const ControllerAnimationComponent& component, int32_t goal);
void SetGoalPositionWeight(ControllerAnimationComponent& component, int32_t goal, float weight);
float GetGoalRotationWeight(const ControllerAnimationComponent& component, int32_t goal);
void SetGoalRotationWeight(ControllerAnimationComponent& component, int32_t goal, float weight);
Float3 GetGoalHintPosition(const ControllerAnimationComponent& component, int32_t goal);
void SetGoalHintPosition(ControllerAnimationComponent& component, int32_t goal, const Float3& position);
float GetGoalHintWeight(const ControllerAnimationComponent& component, int32_t goal);
void SetGoalHintWeight(ControllerAnimationComponent& component, int32_t goal, float weight);
void SetLookAtPosition(ControllerAnimationComponent& component, const Float3& position);
// entry point for scripts' look-at weights (no binding row in game's tables): nothing in game calls it.
void SetLookAtWeight(ControllerAnimationComponent& component, float weight);
// entry point for scripts' look-at weights (no binding row in game's tables): nothing in game calls it.
void SetLookAtBodyWeight(ControllerAnimationComponent& component, float weight);
// entry point for scripts' look-at weights (no binding row in game's tables): nothing in game calls it.
void SetLookAtHeadWeight(ControllerAnimationComponent& component, float weight);
// entry point for scripts' look-at weights (no binding row in game's tables): nothing in game calls it.
void SetLookAtEyesWeight(ControllerAnimationComponent& component, float weight);
// All four gaze lanes at once (clamp, body, head, eyes): body, head and eyes scaled by weight.
void SetLookAtWeights(ControllerAnimationComponent& component, float weight, float body, float head, float eyes,
                      float clamp);
// The human bone's node in the human skeleton's local pose of the humanoid workspace.
void SetHumanBoneLocalRotation(ControllerAnimationComponent& component, int32_t humanBone, const Quat& rotation);
