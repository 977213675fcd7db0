// The factory and the destruction path of every constraint kind.
#include <new>

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/bond_constraint_2d.h"
#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"
#include "physics2d/engine/constraints/cable_constraint_2d.h"
#include "physics2d/engine/constraints/coupling_constraint_2d.h"
#include "physics2d/engine/constraints/drag_constraint_2d.h"
#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/constraints/rail_constraint_2d.h"
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/engine/constraints/suspension_constraint_2d.h"
#include "physics2d/engine/world.h"

namespace {

// Builds one record in place: the pool hands out raw memory of exactly sizeof(Kind) and placement
// new constructs the constraint in it. Destroy has to give back the same byte count, so every Kind
// used here also needs its case in ConstraintRecordSize2D.
template <typename Kind, typename Definition>
Constraint2D* BuildConstraint2D(const ConstraintDef2D& definition, PhysicsWorld2D& world) {
  void* memory = world.blockPool.Allocate(static_cast<int32_t>(sizeof(Kind)));
  // A null block ends creation before any constructor runs, so the caller gets nullptr and nothing
  // has to be undone.
  if (memory == nullptr) return nullptr;
  // The downcast is unchecked. It holds only if the caller's definition object really is the
  // Definition type that its kind code stands for; a base ConstraintDef2D with a kind set by hand
  // would be read past its end.
  return new (memory) Kind(static_cast<const Definition&>(definition));
}

// The record size of a kind, 0 for a code that names no kind.
int32_t ConstraintRecordSize2D(int32_t kind) {
  // Keep these cases in step with the kinds Create can build. A kind missing here would still be
  // destroyed, but its block would never go back to the pool.
  switch (kind) {
    case kConstraintPivot:
      return static_cast<int32_t>(sizeof(PivotConstraint2D));
    case kConstraintRail:
      return static_cast<int32_t>(sizeof(RailConstraint2D));
    case kConstraintSpan:
      return static_cast<int32_t>(sizeof(SpanConstraint2D));
    case kConstraintCable:
      return static_cast<int32_t>(sizeof(CableConstraint2D));
    case kConstraintDrag:
      return static_cast<int32_t>(sizeof(DragConstraint2D));
    case kConstraintCoupling:
      return static_cast<int32_t>(sizeof(CouplingConstraint2D));
    case kConstraintSuspension:
      return static_cast<int32_t>(sizeof(SuspensionConstraint2D));
    case kConstraintBond:
      return static_cast<int32_t>(sizeof(BondConstraint2D));
    case kConstraintBrake:
      return static_cast<int32_t>(sizeof(BrakeConstraint2D));
    case kConstraintTether:
      return static_cast<int32_t>(sizeof(TetherConstraint2D));
    case kConstraintOffsetDrive:
      return static_cast<int32_t>(sizeof(OffsetDriveConstraint2D));
    default:
      return 0;
  }
}

}  // namespace

// Turns a definition into a constraint of the matching kind, or returns nullptr when the
// definition is refused, the kind is unknown or the pool gives no memory. The kind code alone
// picks the concrete type, so it must agree with the definition's real type.
Constraint2D* Constraint2D::Create(const ConstraintDef2D& definition, PhysicsWorld2D& world) {
  // A coupling takes its bodies from its drivers, which must be pivots or rails of this world.
  if (definition.kind == kConstraintCoupling) {
    const auto& coupling = static_cast<const CouplingConstraintDef2D&>(definition);
    // This check must come before building, because the coupling's constructor reads through both
    // driver pointers straight away.
    if (!CouplingConstraint2D::DriversValid(coupling, world)) return nullptr;
    return BuildConstraint2D<CouplingConstraint2D, CouplingConstraintDef2D>(definition, world);
  }
  // Tested after the coupling branch on purpose: a coupling's own body fields are ignored and may
  // be null, while the other kinds need both bodies.
  if (definition.firstBody == nullptr || definition.secondBody == nullptr) return nullptr;
  switch (definition.kind) {
    case kConstraintPivot:
      return BuildConstraint2D<PivotConstraint2D, PivotConstraintDef2D>(definition, world);
    case kConstraintRail:
      return BuildConstraint2D<RailConstraint2D, RailConstraintDef2D>(definition, world);
    case kConstraintSpan:
      return BuildConstraint2D<SpanConstraint2D, SpanConstraintDef2D>(definition, world);
    case kConstraintCable:
      return BuildConstraint2D<CableConstraint2D, CableConstraintDef2D>(definition, world);
    case kConstraintDrag:
      return BuildConstraint2D<DragConstraint2D, DragConstraintDef2D>(definition, world);
    case kConstraintSuspension:
      return BuildConstraint2D<SuspensionConstraint2D, SuspensionConstraintDef2D>(definition, world);
    case kConstraintBond:
      return BuildConstraint2D<BondConstraint2D, BondConstraintDef2D>(definition, world);
    case kConstraintBrake:
      return BuildConstraint2D<BrakeConstraint2D, BrakeConstraintDef2D>(definition, world);
    case kConstraintTether:
      return BuildConstraint2D<TetherConstraint2D, TetherConstraintDef2D>(definition, world);
    case kConstraintOffsetDrive:
      return BuildConstraint2D<OffsetDriveConstraint2D, OffsetDriveConstraintDef2D>(definition, world);
    default:
      return nullptr;
  }
}

void Constraint2D::Destroy(Constraint2D* constraint, PhysicsWorld2D& world) {
  // The size is looked up first because kind is a member of the object and may not be read once
  // the destructor has run.
  const int32_t size = ConstraintRecordSize2D(constraint->kind);
  constraint->~Constraint2D();
  // A size of 0 means the kind is unknown, and then no block is handed to the pool, since a wrong
  // size would be worse than none.
  if (size > 0) world.blockPool.Free(constraint, size);
}
