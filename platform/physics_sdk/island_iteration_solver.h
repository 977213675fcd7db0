// The scene's constraint solver: Bullet's sequential impulses, run per island with the largest
// position iteration count that a dynamic actor of the island asks for, so that one body asking for
// many iterations costs only its own island.
#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

class IslandIterationSolver : public btSequentialImpulseConstraintSolver {
 public:
  btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                      btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                      btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override;
};

// The count an island of these bodies is solved with (at least 1).
int IslandIterationCount(btCollisionObject* const* bodies, int numBodies);
