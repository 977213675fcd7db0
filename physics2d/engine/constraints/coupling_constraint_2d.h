// Kind 6: ties the coordinates of two pivot or rail constraints together, so that coordinate 1 plus
// the ratio times coordinate 2 stays constant. It acts on the drivers' second bodies (A and B, its
// own two bodies) and on their first bodies (the bases C and D).
#pragma once

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct CouplingConstraintDef2D : ConstraintDef2D {
  // Pivot or rail constraints of the same world; the head's bodies are replaced by theirs.
  Constraint2D* firstDriver = nullptr;
  Constraint2D* secondDriver = nullptr;
  float couplingRatio = 1.0f;
};

// One driver's side: what construction copies from the driver, and the solver cache of its moving
// body and its base.
struct CouplingSide2D {
  int32_t driverKind;
  Body2DCore* base;
  Float2 anchor;      // on the moving body
  Float2 baseAnchor;  // on the base
  Float2 baseAxis;    // the rail axis in the base's frame, (0, 0) for a pivot
  float restAngle;

  int32_t movingIndex;
  int32_t baseIndex;
  Float2 movingCentre;
  Float2 baseCentre;
  float movingMassInverse;
  float baseMassInverse;
  float movingInertiaInverse;
  float baseInertiaInverse;
  Float2 linearJacobian;
  float movingAngularJacobian;
  float baseAngularJacobian;
};

class CouplingConstraint2D : public Constraint2D {
 public:
  explicit CouplingConstraint2D(const CouplingConstraintDef2D& definition);

  // True when the definition's drivers are pivot or rail constraints living in the world; the
  // factory refuses a coupling otherwise.
  static bool DriversValid(const CouplingConstraintDef2D& definition, const PhysicsWorld2D& world);
  bool DrivesFrom(const Constraint2D* driver) const { return firstDriver == driver || secondDriver == driver; }
  // A disabled base keeps its driver out of the island, and so the coupling too.
  bool BasesEnabled() const { return firstSide.base->IsEnabled() && secondSide.base->IsEnabled(); }

  Float2 WorldAnchorA() const override;
  Float2 WorldAnchorB() const override;
  ENGINE_CONSTRAINT_2D_ROW_OPERATIONS(ENGINE_CONSTRAINT_2D_OVERRIDE)

  Constraint2D* firstDriver;
  Constraint2D* secondDriver;
  CouplingSide2D firstSide;
  CouplingSide2D secondSide;
  float couplingConstant;
  float couplingRatio;
  float impulse;
  float effectiveMass;
};
