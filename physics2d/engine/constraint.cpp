/*
 * Gives every constraint kind its common starting state and harmless default answers, so a kind
 * overrides just the operations it has work for.
 */
#include "physics2d/engine/constraint.h"

#include "physics2d/engine/engine_memory.h"

// The new record belongs to no list or island yet: its neighbours and both body links are null.
Constraint2D::Constraint2D(const ConstraintDef2D& definition)
    : kind(definition.kind),
      prevConstraint(nullptr),
      nextConstraint(nullptr),
      linkA{nullptr, nullptr, nullptr, nullptr},
      linkB{nullptr, nullptr, nullptr, nullptr},
      firstBody(definition.firstBody),
      secondBody(definition.secondBody),
      listIndex(0),
      inIsland(0),
      bodiesCollide(definition.bodiesCollide),
      owner(definition.owner) {}

// Without anchors of its own, a kind reports the two body origins.
Float2 Constraint2D::WorldAnchorA() const { return firstBody->transform.position; }
Float2 Constraint2D::WorldAnchorB() const { return secondBody->transform.position; }
Float2 Constraint2D::ReactionForce(float) const { return {0.0f, 0.0f}; }
float Constraint2D::ReactionTorque(float) const { return 0.0f; }
void Constraint2D::WriteDescription() const { EngineLog("Constraint without a description.\n"); }
void Constraint2D::MoveOrigin(const Float2&) {}
void Constraint2D::PrepareVelocities(SolverData2D&) {}
void Constraint2D::SolveVelocities(SolverData2D&) {}
// True counts as solved, so a kind that corrects velocities alone does not ask for further
// position passes.
bool Constraint2D::SolvePositions(SolverData2D&) { return true; }

// Bodies are identified by islandIndex, so the numbers printed are those indices at the time of
// the call.
void Constraint2D::WriteDescriptionHead(const char* kindLine) const {
  EngineLog("%s\n", kindLine);
  EngineLog("  firstBody = %d;\n", static_cast<int>(firstBody->islandIndex));
  EngineLog("  secondBody = %d;\n", static_cast<int>(secondBody->islandIndex));
  EngineLog("  bodiesCollide = %d;\n", static_cast<int>(bodiesCollide));
}

void Constraint2D::WriteDescriptionTail() const { EngineLog("  listIndex = %d;\n", static_cast<int>(listIndex)); }
