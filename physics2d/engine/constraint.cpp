#include "physics2d/engine/constraint.h"

#include <new>

#include "physics2d/engine/world.h"

namespace {

// The record of a constraint that carries no solver rows of its own.
class PlainConstraint2D final : public Constraint2D {
 public:
  explicit PlainConstraint2D(const ConstraintDef2D& description) : Constraint2D(description) {}
};

}  // namespace

Constraint2D::Constraint2D(const ConstraintDef2D& description)
    : kind(description.kind),
      prevConstraint(nullptr),
      nextConstraint(nullptr),
      linkA{nullptr, nullptr, nullptr, nullptr},
      linkB{nullptr, nullptr, nullptr, nullptr},
      bodyA(description.bodyA),
      bodyB(description.bodyB),
      bodiesCollide(description.bodiesCollide),
      owner(description.owner),
      inIsland(0) {}

void Constraint2D::PrepareVelocities(SolverData2D&) {}
void Constraint2D::SolveVelocities(SolverData2D&) {}
bool Constraint2D::SolvePositions(SolverData2D&) { return true; }

Constraint2D* Constraint2D::Create(const ConstraintDef2D& description, PhysicsWorld2D* world) {
  if (description.bodyA == nullptr || description.bodyB == nullptr) return nullptr;
  void* memory = world->blockPool.Allocate(static_cast<int32_t>(sizeof(PlainConstraint2D)));
  if (memory == nullptr) return nullptr;
  return new (memory) PlainConstraint2D(description);
}

void Constraint2D::Destroy(Constraint2D* constraint, PhysicsWorld2D* world) {
  constraint->~Constraint2D();
  world->blockPool.Free(constraint, static_cast<int32_t>(sizeof(PlainConstraint2D)));
}
