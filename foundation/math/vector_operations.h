// Robust 3-vector operations: safe normalisation, orthonormalisation, moving and turning towards a
// target, and interpolation of directions.
#pragma once

#include "foundation/math/vector_math.h"

constexpr float kVectorEpsilon = 1e-5f;

// A unit vector without overflow or underflow in the squares; a zero vector gives (0, 1, 0) and an
// inverse length of 0.
Float3 NormalizeVectorSafe(const Float3& v, float& inverseLength);
// a normalised ((1, 0, 0) when too short); b made perpendicular to a and normalised, or a vector
// perpendicular to a when nothing of b remains.
void OrthoNormalizeVectors(Float3& a, Float3& b);
void OrthoNormalizeVectors3(Float3& a, Float3& b, Float3& c);
Float3 FindOrthogonalVector(const Float3& v);
Float3 MoveVectorTowards(const Float3& current, const Float3& target, float maxDistance);
Float3 RotateVectorTowards(const Float3& current, const Float3& target, float maxRadians, float maxMagnitudeDelta);
Float3 InterpolateDirections(const Float3& a, const Float3& b, float t);
