// Conversions between the layer's records and Bullet's vectors, rotations and transforms.
#pragma once

#include <LinearMath/btTransform.h>

#include "platform/physics_sdk/px_math.h"

inline btVector3 ToBullet(const PxVec3& v) { return btVector3(v.x, v.y, v.z); }
inline btQuaternion ToBullet(const PxQuat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
// btTransform takes the rotation first, PxTransform the position.
inline btTransform ToBullet(const PxTransform& t) { return btTransform(ToBullet(t.q), ToBullet(t.p)); }
inline PxVec3 FromBullet(const btVector3& v) {
  // btScalar is double in a double-precision Bullet build, so the narrowing is spelled out.
  return PxVec3(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}
inline PxQuat FromBullet(const btQuaternion& q) {
  return PxQuat(static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()), static_cast<float>(q.w()));
}
// The rotation is rebuilt from Bullet's basis matrix: a round trip may give -q for q, which is the
// same rotation.
inline PxTransform FromBullet(const btTransform& t) { return PxTransform(FromBullet(t.getOrigin()), FromBullet(t.getRotation())); }
