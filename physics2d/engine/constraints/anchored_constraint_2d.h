// The two-body kinds that hold one anchor in each body's frame: the anchors, the body cache the
// solve steps fill, and the anchors in world space, which every such kind answers alike.
#pragma once

#include "foundation/math/small_value_types.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

class AnchoredConstraint2D : public Constraint2D, public ConstraintBodyCache2D {
 public:
  Float2 WorldAnchorA() const override;
  Float2 WorldAnchorB() const override;

  Float2 firstAnchor;
  Float2 secondAnchor;

 protected:
  AnchoredConstraint2D(const ConstraintDef2D& definition, const Float2& first, const Float2& second)
      : Constraint2D(definition), firstAnchor(first), secondAnchor(second) {}
};
