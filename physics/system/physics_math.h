// Conversions between the engine's vectors and rotations and the kit's records.
#pragma once

#include "foundation/math/vector_math.h"
#include "platform/physics_sdk/px_math.h"

inline PxVec3 ToPxVec3(const Float3& v) { return {v.x, v.y, v.z}; }
inline PxQuat ToPxQuat(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline PxTransform ToPxTransform(const Float3& position, const Quat& rotation) {
  return {ToPxVec3(position), ToPxQuat(rotation)};
}
inline Float3 ToFloat3(const PxVec3& v) { return {v.x, v.y, v.z}; }
inline Quat ToQuat(const PxQuat& q) { return {q.x, q.y, q.z, q.w}; }
