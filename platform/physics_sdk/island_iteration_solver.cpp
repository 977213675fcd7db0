#include "platform/physics_sdk/island_iteration_solver.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include "platform/physics_sdk/px_actor.h"

int IslandIterationCount(btCollisionObject* const* bodies, int numBodies) {
  uint32_t iterations = 1;
  for (int i = 0; i < numBodies; ++i) {
    const auto* actor = static_cast<const PxRigidActor*>(bodies[i]->getUserPointer());
    if (actor == nullptr || actor->getConcreteType() != PxConcreteType::eRIGID_DYNAMIC) continue;
    uint32_t position = 0;
    uint32_t velocity = 0;
    static_cast<const PxRigidDynamic*>(actor)->getSolverIterationCounts(position, velocity);
    if (position > iterations) iterations = position;
  }
  return static_cast<int>(iterations);
}

btScalar IslandIterationSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                           int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                           const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                           btDispatcher* dispatcher) {
  btContactSolverInfo island = info;
  island.m_numIterations = IslandIterationCount(bodies, numBodies);
  return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                         numConstraints, island, debugDrawer, dispatcher);
}
