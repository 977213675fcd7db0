/*
 * Turns body-frame anchors into world points through each body's transform, not the solver's
 * poses.
 */
#include "physics2d/engine/constraints/anchored_constraint_2d.h"

#include "physics2d/engine/body.h"

Float2 AnchoredConstraint2D::WorldAnchorA() const { return firstBody->transform.Apply(firstAnchor); }
Float2 AnchoredConstraint2D::WorldAnchorB() const { return secondBody->transform.Apply(secondAnchor); }
