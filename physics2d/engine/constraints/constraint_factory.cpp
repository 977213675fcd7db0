// The factory and the destruction path of every constraint kind.
#include <new>

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/constraints/rail_constraint_2d.h"
#include "physics2d/engine/constraints/suspension_constraint_2d.h"
#include "physics2d/engine/world.h"

namespace {

template <typename Kind, typename Definition>
Constraint2D* BuildConstraint2D(const ConstraintDef2D& definition, PhysicsWorld2D& world) {
  void* memory = world.blockPool.Allocate(static_cast<int32_t>(sizeof(Kind)));
  if (memory == nullptr) return nullptr;
  return new (memory) Kind(static_cast<const Definition&>(definition));
}

// The record size of a kind, 0 for a code that names no kind built so far.
int32_t ConstraintRecordSize2D(int32_t kind) {
  switch (kind) {
    case kConstraintPivot:
      return static_cast<int32_t>(sizeof(PivotConstraint2D));
    case kConstraintRail:
      return static_cast<int32_t>(sizeof(RailConstraint2D));
    case kConstraintSuspension:
      return static_cast<int32_t>(sizeof(SuspensionConstraint2D));
    default:
      return 0;
  }
}

}  // namespace

Constraint2D* Constraint2D::Create(const ConstraintDef2D& definition, PhysicsWorld2D& world) {
  if (definition.firstBody == nullptr || definition.secondBody == nullptr) return nullptr;
  switch (definition.kind) {
    case kConstraintPivot:
      return BuildConstraint2D<PivotConstraint2D, PivotConstraintDef2D>(definition, world);
    case kConstraintRail:
      return BuildConstraint2D<RailConstraint2D, RailConstraintDef2D>(definition, world);
    case kConstraintSuspension:
      return BuildConstraint2D<SuspensionConstraint2D, SuspensionConstraintDef2D>(definition, world);
    // The span, cable, drag, coupling, bond, brake, tether and offset-drive kinds are not built yet.
    case kConstraintSpan:
    case kConstraintCable:
    case kConstraintDrag:
    case kConstraintCoupling:
    case kConstraintBond:
    case kConstraintBrake:
    case kConstraintTether:
    case kConstraintOffsetDrive:
    default:
      return nullptr;
  }
}

void Constraint2D::Destroy(Constraint2D* constraint, PhysicsWorld2D& world) {
  const int32_t size = ConstraintRecordSize2D(constraint->kind);
  constraint->~Constraint2D();
  if (size > 0) world.blockPool.Free(constraint, size);
}
