// Random shapes and ranges over a one-lane four-word xorshift state (SharedRandomState): the
// helpers the classic particle components and the script random functions share. Every draw is
// one step of the state; fractions are the low 23 bits scaled onto [0, 1).
#pragma once

#include <cstdint>

#include "foundation/math/shared_random_state.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

// The exponent that turns a uniform fraction into a radius uniform over the ball's volume.
constexpr float kUnitBallRadiusExponent = 1.0f / 3.0f;
// The azimuth range of the sphere sampler: a full turn.
constexpr float kRandomFullTurn = 6.28318530717958647692f;

// z = 1 - 2 r1, azimuth = (1 - r2) x a full turn; two draws.
Float3 RandomOnUnitSphere(SharedRandomState& state);
// RandomOnUnitSphere times r3 raised to kUnitBallRadiusExponent; three draws.
Float3 RandomInUnitSphere(SharedRandomState& state);
// a + (w mod (b - a)) for a < b, a - (w mod (a - b)) for b < a, a without a draw when equal. The
// difference is taken in 32-bit wrap-around, so any pair of ints gives a value between them.
int32_t RandomRangeInt(SharedRandomState& state, int32_t a, int32_t b);
// Each component uniform in [-a, a] for its amplitude a, drawn z first, then y, then x.
Float3 RandomSignedVector(SharedRandomState& state, const Float3& amplitude);
// (1 - r) x b + r x a for one fraction r, in double precision and rounded to float once; a when
// both ends are equal.
float RandomRangeFloat(SharedRandomState& state, float a, float b);
// (cos, sin) of the angle (1 - r) x a full turn; one draw.
Float2 RandomOnUnitCircle(SharedRandomState& state);
// RandomOnUnitCircle scaled by the square root of 1 - r2; two draws.
Float2 RandomInUnitDisc(SharedRandomState& state);
// A rotation uniform over all rotations from three draws (c, then two angles), turned to w >= 0.
Quat RandomUniformRotation(SharedRandomState& state);
// The normalised four-vector of four draws each in [-1, 1] (x, y, z, w in draw order), turned to
// w >= 0; the identity when the vector is shorter than kRandomRotationMinimumLength.
constexpr float kRandomRotationMinimumLength = 1e-5f;
Quat RandomRotationFromVector(SharedRandomState& state);
