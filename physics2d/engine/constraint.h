// The head every constraint kind shares: its place in the world's constraint list, its two body
// links, whether its two bodies still collide, and the table of operations the island solver and
// the joint components call. The kinds themselves live in constraints/.
#pragma once

#include <cstdint>

#include "physics2d/engine/body.h"
#include "physics2d/engine/solver_data.h"

enum ConstraintKind2D : int32_t {
  kConstraintPivot = 1,
  kConstraintRail = 2,
  kConstraintSpan = 3,
  kConstraintCable = 4,
  kConstraintDrag = 5,
  kConstraintCoupling = 6,
  kConstraintSuspension = 7,
  kConstraintBond = 8,
  kConstraintBrake = 9,
  kConstraintTether = 10,
  kConstraintOffsetDrive = 11,
};

enum LimitState2D : int32_t {
  kLimitInactive = 0,
  kLimitAtLower = 1,
  kLimitAtUpper = 2,
  kLimitEqual = 3,
};

// The head of every kind's definition; the caller fills the whole record.
struct ConstraintDef2D {
  int32_t kind = 0;
  void* owner = nullptr;
  Body2DCore* firstBody = nullptr;
  Body2DCore* secondBody = nullptr;
  uint8_t bodiesCollide = 0;
};

// The operations of a kind with rows of its own, written once: the base declares them from this
// list, and a kind that answers them all declares its overrides from it too.
//   ReactionForce, ReactionTorque: the force and torque applied to the second body in the last step.
//   PrepareVelocities, SolveVelocities, SolvePositions: the island solver's three calls, once before
//     the velocity passes, once per velocity pass and once per position pass; SolvePositions is true
//     when the remaining position error is within tolerance. A record without rows of its own does
//     nothing and reports solved.
// X(result, name, (parameters), qualifier)
#define ENGINE_CONSTRAINT_2D_ROW_OPERATIONS(X)      \
  X(Float2, ReactionForce, (float inverseDt), const) \
  X(float, ReactionTorque, (float inverseDt), const) \
  X(void, WriteDescription, (), const)               \
  X(void, PrepareVelocities, (SolverData2D & data), ) \
  X(void, SolveVelocities, (SolverData2D & data), )   \
  X(bool, SolvePositions, (SolverData2D & data), )
#define ENGINE_CONSTRAINT_2D_VIRTUAL(result, name, parameters, qualifier) virtual result name parameters qualifier;
#define ENGINE_CONSTRAINT_2D_OVERRIDE(result, name, parameters, qualifier) result name parameters qualifier override;

class Constraint2D {
 public:
  // A record of the definition's kind from the world's block pool; null for a code that names no
  // kind, for a kind not built yet, or when the pool gives no memory.
  static Constraint2D* Create(const ConstraintDef2D& definition, PhysicsWorld2D& world);
  // Runs the destructor and returns the record to the pool with its kind's size; a record whose
  // code names no kind returns nothing.
  static void Destroy(Constraint2D* constraint, PhysicsWorld2D& world);

  virtual Float2 WorldAnchorA() const;
  virtual Float2 WorldAnchorB() const;
  virtual void MoveOrigin(const Float2& newOrigin);
  virtual ~Constraint2D() = default;
  ENGINE_CONSTRAINT_2D_ROW_OPERATIONS(ENGINE_CONSTRAINT_2D_VIRTUAL)

  int32_t kind;
  Constraint2D* prevConstraint;
  Constraint2D* nextConstraint;
  ConstraintLink2D linkA;
  ConstraintLink2D linkB;
  Body2DCore* firstBody;
  Body2DCore* secondBody;
  int32_t listIndex;
  uint8_t inIsland;  // set once added to an island in this step
  uint8_t bodiesCollide;
  void* owner;

 protected:
  explicit Constraint2D(const ConstraintDef2D& definition);
  Constraint2D(const Constraint2D&) = delete;
  Constraint2D& operator=(const Constraint2D&) = delete;

  // The shared lines of every kind's description: the two island indices and bodiesCollide
  // first, listIndex last.
  void WriteDescriptionHead(const char* kindLine) const;
  void WriteDescriptionTail() const;
};
