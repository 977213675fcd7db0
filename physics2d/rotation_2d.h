// The rotation helpers shared by the colliders, the rigid bodies and the world host: a 3D rotation's
// angle about Z, the rotation about Z alone, and a rotation whose Z part is replaced while its tilt
// stays.
#pragma once

#include "foundation/math/vector_math.h"

// 2·atan2(z, w) of q, with z and w negated first when w < 0; radians.
float GetRotationAngle2D(const Quat& q);
// (0, 0, sin(a/2), cos(a/2)) with a = GetRotationAngle2D(q).
Quat FlattenToZRotation(const Quat& q);
// The turn about Z by angle (radians): (0, 0, sin(a/2), cos(a/2)); the identity for 0.
Quat ZTurnRotation2D(float angle);
// q with its rotation about Z replaced by angle (radians), the tilt kept.
Quat ReplaceZRotation(const Quat& q, float angle);
