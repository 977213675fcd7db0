// The two-body kinds that hold one anchor in each body's frame: the anchors in their definitions,
// the body cache the solve steps fill, and the anchors in world space, which every such kind
// answers alike.
#pragma once

#include "foundation/math/small_value_types.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

// The head of those kinds' definitions: the anchors in the first and the second body's frame.
struct AnchoredConstraintDef2D : ConstraintDef2D {
  Float2 firstAnchor = {0.0f, 0.0f};
  Float2 secondAnchor = {0.0f, 0.0f};
};

class AnchoredConstraint2D : public Constraint2D, public ConstraintBodyCache2D {
 public:
  Float2 WorldAnchorA() const override;
  Float2 WorldAnchorB() const override;

  Float2 firstAnchor;
  Float2 secondAnchor;

 protected:
  explicit AnchoredConstraint2D(const AnchoredConstraintDef2D& definition)
      : Constraint2D(definition), firstAnchor(definition.firstAnchor), secondAnchor(definition.secondAnchor) {}
};
