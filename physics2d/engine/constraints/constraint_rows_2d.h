// What the two-body constraint kinds share in their solver code: reading the body data into the
// solver cache, the arms, the symmetric 3x3 block, the clamped accumulation of a drive, the limit
// state, and waking both bodies from a setter.
#pragma once

#include <cstdint>

#include "foundation/math/matrix33.h"
#include "physics2d/engine/body.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/engine/engine_math.h"
#include "physics2d/engine/engine_memory.h"
#include "physics2d/engine/solver_data.h"

// The body values every two-body kind copies into its solver cache at set-up.
struct ConstraintBodyCache2D {
  void LoadBodyCache(const Body2DCore* first, const Body2DCore* second) {
    firstIndex = first->islandIndex;
    secondIndex = second->islandIndex;
    firstCentre = first->motion.localCentre;
    secondCentre = second->motion.localCentre;
    firstMassInverse = first->massInverse;
    secondMassInverse = second->massInverse;
    firstInertiaInverse = first->inertiaInverse;
    secondInertiaInverse = second->inertiaInverse;
  }

  int32_t firstIndex = 0;
  int32_t secondIndex = 0;
  Float2 firstCentre = {0.0f, 0.0f};
  Float2 secondCentre = {0.0f, 0.0f};
  float firstMassInverse = 0.0f;
  float secondMassInverse = 0.0f;
  float firstInertiaInverse = 0.0f;
  float secondInertiaInverse = 0.0f;
};

// A linear impulse taken from the first body and given to the second, with each body's own angular
// impulse.
inline void ApplySplitImpulse2D(const ConstraintBodyCache2D& cache, const Float2& p, float angularA, float angularB,
                                SolverMotion2D* a, SolverMotion2D* b) {
  a->velocity -= cache.firstMassInverse * p;
  a->spin -= cache.firstInertiaInverse * angularA;
  b->velocity += cache.secondMassInverse * p;
  b->spin += cache.secondInertiaInverse * angularB;
}
// An impulse at the two arms: taken from the first body, given to the second, with an optional
// angular part added to both arms' torques.
inline void ApplyPairImpulse2D(const ConstraintBodyCache2D& cache, const Float2& rA, const Float2& rB,
                               const Float2& p, float angular, SolverMotion2D* a, SolverMotion2D* b) {
  ApplySplitImpulse2D(cache, p, Cross2D(rA, p) + angular, Cross2D(rB, p) + angular, a, b);
}
// The same on the two bodies' motions in the solver arrays.
inline void ApplyPairImpulseTo2D(SolverData2D& data, const ConstraintBodyCache2D& cache, const Float2& rA,
                                 const Float2& rB, const Float2& p, float angular) {
  SolverMotion2D a = data.motions[cache.firstIndex];
  SolverMotion2D b = data.motions[cache.secondIndex];
  ApplyPairImpulse2D(cache, rA, rB, p, angular, &a, &b);
  data.motions[cache.firstIndex] = a;
  data.motions[cache.secondIndex] = b;
}
inline void ApplyPairCorrection2D(const ConstraintBodyCache2D& cache, const Float2& rA, const Float2& rB,
                                  const Float2& p, float angular, SolverPose2D* a, SolverPose2D* b) {
  a->centre -= cache.firstMassInverse * p;
  a->angle -= cache.firstInertiaInverse * (Cross2D(rA, p) + angular);
  b->centre += cache.secondMassInverse * p;
  b->angle += cache.secondInertiaInverse * (Cross2D(rB, p) + angular);
}

// The inverse of a 2x2 matrix given by its entries; the zero matrix when the determinant is 0.
inline Matrix22 InvertMatrix22Entries2D(float k11, float k12, float k21, float k22) {
  float det = k11 * k22 - k12 * k21;
  if (det != 0.0f) det = 1.0f / det;
  return {{det * k22, -det * k21}, {-det * k12, det * k11}};
}
inline Float2 MultiplyMatrix22(const Matrix22& m, const Float2& v) {
  return {m.col1.x * v.x + m.col2.x * v.y, m.col1.y * v.x + m.col2.y * v.y};
}

// The point block of two arms: [[mA + mB + iA rA.y^2 + iB rB.y^2, -iA rA.x rA.y - iB rB.x rB.y], [.., ..]].
inline Matrix22 PointMassInverse2D(const ConstraintBodyCache2D& cache, const Float2& rA, const Float2& rB) {
  const float mA = cache.firstMassInverse, mB = cache.secondMassInverse;
  const float iA = cache.firstInertiaInverse, iB = cache.secondInertiaInverse;
  const float k12 = -iA * rA.x * rA.y - iB * rB.x * rB.y;
  return InvertMatrix22Entries2D(mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y, k12, k12,
                                 mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x);
}

// Adds the increment to an accumulated vector impulse and cuts it to the given length keeping its
// direction (a vector too short to normalise is scaled as it is); returns the change.
inline Float2 AccumulateLimitedLength2D(Float2* accumulated, const Float2& increment, float maxLength) {
  const Float2 previous = *accumulated;
  Float2 next = previous + increment;
  if (LengthSquared2D(next) > maxLength * maxLength) next = maxLength * NormalizeOrKeep2D(next);
  *accumulated = next;
  return next - previous;
}

// The soft-spring terms of one row: the softness gamma (already inverted) and the stiffness h k,
// from the row's effective mass m, the frequency, the damping ratio and the step.
struct SpringTerms2D {
  float softness;
  float stiffnessStep;  // h * k
};
inline SpringTerms2D SpringTermsFor2D(float mass, float frequency, float damping, float h) {
  const float omega = 2.0f * 3.14159265359f * frequency;
  const float c = 2.0f * mass * damping * omega;
  const float k = mass * omega * omega;
  float gamma = h * (c + h * k);
  if (gamma != 0.0f) gamma = 1.0f / gamma;
  return {gamma, h * k};
}

// The arm of a local anchor for a body at the given angle.
inline Float2 ConstraintArm2D(const Rotation2D& rotation, const Float2& anchor, const Float2& centre) {
  return rotation.Apply(anchor - centre);
}

inline Matrix33 SymmetricMatrix33(float k11, float k12, float k13, float k22, float k23, float k33) {
  Matrix33 k;
  k.m[0] = k11;
  k.m[1] = k12;
  k.m[2] = k13;
  k.m[3] = k12;
  k.m[4] = k22;
  k.m[5] = k23;
  k.m[6] = k13;
  k.m[7] = k23;
  k.m[8] = k33;
  return k;
}

inline float ReciprocalIfPositive2D(float value) { return value > 0.0f ? 1.0f / value : value; }

// Adds the increment to an accumulated impulse kept within [-bound, bound]; returns the change.
inline float AccumulateClamped2D(float* accumulated, float increment, float bound) {
  const float previous = *accumulated;
  float next = previous + increment;
  if (next < -bound) next = -bound;
  if (next > bound) next = bound;
  *accumulated = next;
  return next - previous;
}

inline float ClampFloat2D(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// The state of an enabled limit for the current coordinate; the limit impulse is cleared on
// entering either limit from another state and between the limits.
inline void UpdateLimitState2D(float coordinate, float lower, float upper, float band, LimitState2D* state,
                               float* limitImpulse) {
  if ((upper - lower < 0.0f ? lower - upper : upper - lower) < band) {
    *state = kLimitEqual;
  } else if (coordinate <= lower) {
    if (*state != kLimitAtLower) *limitImpulse = 0.0f;
    *state = kLimitAtLower;
  } else if (coordinate >= upper) {
    if (*state != kLimitAtUpper) *limitImpulse = 0.0f;
    *state = kLimitAtUpper;
  } else {
    *state = kLimitInactive;
    *limitImpulse = 0.0f;
  }
}

inline void WakeConstraintBodies2D(Constraint2D* constraint) {
  constraint->firstBody->Wake();
  constraint->secondBody->Wake();
}

// The drive setters wake both bodies and store, also when the value is unchanged.
template <typename Value>
void WakeAndStore2D(Constraint2D* constraint, Value* field, Value value) {
  WakeConstraintBodies2D(constraint);
  *field = value;
}

// The limit setters act only on a change: then they wake both bodies, store and clear the limit's
// accumulated impulse.
inline void ChangeLimitOn2D(Constraint2D* constraint, uint8_t* limitOn, bool on, float* limitImpulse) {
  if ((*limitOn != 0) == on) return;
  WakeConstraintBodies2D(constraint);
  *limitOn = on ? 1 : 0;
  *limitImpulse = 0.0f;
}
inline void ChangeLimitRange2D(Constraint2D* constraint, float* lowerLimit, float* upperLimit, float lower,
                               float upper, float* limitImpulse) {
  if (lower == *lowerLimit && upper == *upperLimit) return;
  WakeConstraintBodies2D(constraint);
  *limitImpulse = 0.0f;
  *lowerLimit = lower;
  *upperLimit = upper;
}

// One definition field of a description line.
inline void DescribeFloat2D(const char* name, float value) {
  EngineLog("  %s = %.15e;\n", name, static_cast<double>(value));
}
inline void DescribeVector2D(const char* name, const Float2& value) {
  EngineLog("  %s = (%.15e, %.15e);\n", name, static_cast<double>(value.x), static_cast<double>(value.y));
}
inline void DescribeFlag2D(const char* name, uint8_t value) { EngineLog("  %s = %d;\n", name, static_cast<int>(value)); }
