// The part of a constraint that the world and the bodies see: its place in the world's constraint
// list, its two body links and whether its two bodies still collide. The constraint kinds and
// their solver rows build on this record.
#pragma once

#include <cstdint>

#include "physics2d/engine/body.h"
#include "physics2d/engine/solver_data.h"

struct ConstraintDef2D {
  int32_t kind = 0;
  Body2DCore* bodyA = nullptr;
  Body2DCore* bodyB = nullptr;
  bool bodiesCollide = false;
  void* owner = nullptr;
};

class Constraint2D {
 public:
  // A constraint record for the description from the world's block pool; null when the
  // description names no two bodies or the allocation fails.
  static Constraint2D* Create(const ConstraintDef2D& description, PhysicsWorld2D* world);
  // Runs the destructor and returns the record to the world's block pool.
  static void Destroy(Constraint2D* constraint, PhysicsWorld2D* world);

  virtual ~Constraint2D() = default;
  // The island solver's three calls: once before the velocity passes, once per velocity pass and
  // once per position pass. A record without rows of its own does nothing and reports solved.
  virtual void PrepareVelocities(SolverData2D& data);
  virtual void SolveVelocities(SolverData2D& data);
  // True when the remaining position error is within tolerance.
  virtual bool SolvePositions(SolverData2D& data);

  int32_t kind;
  Constraint2D* prevConstraint;
  Constraint2D* nextConstraint;
  ConstraintLink2D linkA;
  ConstraintLink2D linkB;
  Body2DCore* bodyA;
  Body2DCore* bodyB;
  bool bodiesCollide;
  void* owner;
  uint8_t inIsland;  // set once added to an island in this step

 protected:
  explicit Constraint2D(const ConstraintDef2D& description);
  Constraint2D(const Constraint2D&) = delete;
  Constraint2D& operator=(const Constraint2D&) = delete;
};
