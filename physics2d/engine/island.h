// Islands and the contact solver. An island is a set of bodies joined by touching contacts and
// constraints that is solved as one: velocities are integrated, the contacts and constraints are
// solved by sequential impulses for a number of velocity passes, positions are integrated and
// corrected by position passes, and the island sleeps once all its bodies have been slow long
// enough. Every array of an island and of its contact solver comes from the world's step stack,
// freed in the reverse order of allocation.
#pragma once

#include <cstdint>

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/contact.h"
#include "physics2d/engine/solver_data.h"
#include "physics2d/engine/step_stack.h"

struct StepTimings2D;

// An array of count records from the step stack; sizes are rounded up so that every later
// allocation stays aligned for pointers.
template <typename T>
T* AllocateStepArray2D(StepStack2D* stack, int32_t count) {
  const int32_t bytes = static_cast<int32_t>(sizeof(T)) * count;
  return static_cast<T*>(stack->Allocate((bytes + 15) & ~15));
}

struct ContactVelocityPoint2D {
  Float2 armA;  // point - centre of A
  Float2 armB;
  float normalImpulse;
  float tangentImpulse;
  float normalMass;
  float tangentMass;
  float velocityBias;
};

struct ContactVelocityRow2D {
  ContactVelocityPoint2D points[2];
  Float2 normal;
  Matrix22 normalMass;  // K^-1, two points only
  Matrix22 K;
  int32_t indexA;
  int32_t indexB;
  float massInverseA;
  float massInverseB;
  float inertiaInverseA;
  float inertiaInverseB;
  float friction;
  float bounciness;
  float surfaceSpeed;
  int32_t pointCount;
  int32_t contactIndex;
};

struct ContactPositionRow2D {
  Float2 localPoints[2];
  Float2 localNormal;
  Float2 localPoint;
  int32_t indexA;
  int32_t indexB;
  float massInverseA;
  float massInverseB;
  Float2 localCentreA;
  Float2 localCentreB;
  float inertiaInverseA;
  float inertiaInverseB;
  int32_t manifoldKind;
  float radiusA;
  float radiusB;
  int32_t pointCount;
};

struct PositionRowPoint2D {
  Float2 normal;
  Float2 point;
  float separation;
};

// The normal (A to B), the point and the separation of one point of a position row at the given
// poses.
PositionRowPoint2D PositionRowManifold(const ContactPositionRow2D& row, const Transform2D& transformA,
                                       const Transform2D& transformB, int32_t pointIndex);

class ContactSolver2D {
 public:
  ContactSolver2D(const StepInfo2D& step, Contact2D** contacts, int32_t count, SolverPose2D* poses,
                  SolverMotion2D* motions, StepStack2D* stack);
  ~ContactSolver2D();
  ContactSolver2D(const ContactSolver2D&) = delete;
  ContactSolver2D& operator=(const ContactSolver2D&) = delete;

  void PrepareVelocityRows();
  void ApplyWarmStart();
  void SolveVelocityRows();
  void StoreImpulses();
  // True once the smallest separation reaches PositionSolvedLimit.
  bool SolvePositionRows();
  // Only the bodies of island index indexA and indexB move; true once the smallest separation
  // reaches ImpactSolvedLimit.
  bool SolveImpactPositionRows(int32_t indexA, int32_t indexB);

  StepInfo2D step;
  SolverPose2D* poses;
  SolverMotion2D* motions;
  StepStack2D* stepStack;
  ContactPositionRow2D* positionRows;
  ContactVelocityRow2D* velocityRows;
  Contact2D** contacts;
  int32_t count;

 private:
  bool SolvePositionRowsWith(int32_t indexA, int32_t indexB, bool impact);
};

class Island2D {
 public:
  Island2D(int32_t bodyCapacity, int32_t contactCapacity, int32_t constraintCapacity, StepStack2D* stack,
           ContactCallbacks2D* contactCallbacks);
  ~Island2D();
  Island2D(const Island2D&) = delete;
  Island2D& operator=(const Island2D&) = delete;

  void Clear() {
    bodyCount = 0;
    contactCount = 0;
    constraintCount = 0;
  }
  void Add(Body2DCore* body) {
    body->islandIndex = bodyCount;
    bodies[bodyCount++] = body;
  }
  void Add(Contact2D* contact) { contacts[contactCount++] = contact; }
  void Add(Constraint2D* constraint) { constraints[constraintCount++] = constraint; }

  // Fills the set-up, velocity-pass and position-pass times of timings.
  void Solve(StepTimings2D* timings, const StepInfo2D& step, const Float2& gravity, bool sleepingAllowed);
  void SolveImpact(const StepInfo2D& subStep, int32_t indexA, int32_t indexB);
  void Report(const ContactVelocityRow2D* rows);

  StepStack2D* stepStack;
  ContactCallbacks2D* callbacks;
  Body2DCore** bodies;
  Contact2D** contacts;
  Constraint2D** constraints;
  SolverPose2D* poses;
  SolverMotion2D* motions;
  int32_t bodyCount;
  int32_t constraintCount;
  int32_t contactCount;
  int32_t bodyCapacity;
  int32_t contactCapacity;
  int32_t constraintCapacity;
};
