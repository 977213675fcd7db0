// What scripts ask of a skeleton asset's joint for a human bone: its pre- and post-rotation, its
// sign, the rotation for given channel values, a rotation with its twist taken out; and setting one
// channel's limits. A bone has no joint when the asset has no description or no human description,
// the bone is unmapped or its node has no axes: the answers are then the identity, the default sign,
// and no change.
#pragma once

#include <cstdint>

#include "animation/values/simd_float4.h"
#include "foundation/math/vector_math.h"

class SkeletonAsset;

// The sign of a bone without a joint.
constexpr Float3 kDefaultJointSign{1.0f, 1.0f, 1.0f};

// Normalised; the identity without a joint or for a rotation too short to have a direction.
Vector4f GetJointPreRotation(const SkeletonAsset& asset, int32_t humanBone);
Vector4f GetJointPostRotation(const SkeletonAsset& asset, int32_t humanBone);
Float3 GetJointSign(const SkeletonAsset& asset, int32_t humanBone);
// The joint-space rotation of channel values (-1 to 1 across the limits) with the joint's signs,
// without its pre- and post-rotation.
Vector4f GetJointRotationForValues(const SkeletonAsset& asset, int32_t humanBone, const Float3& values);
// rotation relative to parentRotation with the twist about the bone's axis removed, then the
// post-rotation: parentRotation x untwisted x post-rotation, normalised.
Vector4f GetJointRotationWithoutTwist(const SkeletonAsset& asset, int32_t humanBone, const Vector4f& parentRotation,
                                      const Vector4f& rotation);
// The limits (degrees) of the axis of its bone that drives channel; nothing for a channel outside
// 0..91, one that no axis of its bone drives, or a bone without a joint.
void SetChannelLimits(SkeletonAsset& asset, int32_t channel, float minimum, float maximum);
